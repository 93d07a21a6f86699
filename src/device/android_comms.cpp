/*
 * Each constructor passes its own message to the base constructor, which throws it, so no object
 * of either transport ever exists.
 */
#include "device/android_comms.h"

namespace dravik {

AndroidComms::AndroidComms()
    : UnavailableTransport(
          "Bluetooth connections need the Android connection service, "
          "which this platform does not have") {}

USBOTGComms::USBOTGComms()
    : UnavailableTransport(
          "USB OTG connections need the Android connection service, "
          "which this platform does not have") {}

}  // namespace dravik
