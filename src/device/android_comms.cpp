#include "device/android_comms.h"

namespace dravik {

AndroidComms::AndroidComms() {
    throw PlatformUnsupportedError("Bluetooth connections need the Android connection service, "
                                   "which this platform does not have");
}

USBOTGComms::USBOTGComms() {
    throw PlatformUnsupportedError("USB OTG connections need the Android connection service, "
                                   "which this platform does not have");
}

}  // namespace dravik
