// GPX 1.1 tracks: each trkpt with a time is a sample, with its elevation,
// speed, course, satellites and dilution where given (speed and course also
// inside extensions, by their element names). The XML reader resolves no
// external entity and limits entity expansion.
#include <QDateTime>
#include <QFile>
#include <QXmlStreamReader>

#include "store/foreign/foreign_builder.h"

namespace dravik::foreign {

namespace {

std::optional<double> number_of(const QString& text) { return parse_number(text.toStdString()); }

}  // namespace

// Walks the XML as a stream: the outer loop looks for trkpt start tags, and the inner one gathers
// a point's children up to its end tag before any row is begun. An incomplete point can thus be
// skipped without leaving a half-filled row. All channels are named first, as the builder
// requires, even those the file may never fill.
void read_gpx(const std::string& path, ForeignLogBuilder& out) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        throw ForeignLogError("cannot read " + path + ": " + file.errorString().toStdString());
    out.set_absolute_time(true);
    // These two column numbers are not kept, because set_position() fills both.
    out.known("Latitude");
    out.known("Longitude");
    const std::size_t altitude = out.known("Altitude"), speed = out.known("Speed"),
                      heading = out.known("Heading"), sats = out.known("GPSSats"),
                      dop = out.known("GPSDOP");

    QXmlStreamReader xml(&file);
    // With namespaces processed, name() gives the local name, so gpxtpx:speed arrives as speed.
    xml.setNamespaceProcessing(true);
    bool seen_gpx = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        const auto name = xml.name();
        if (name == QLatin1String("gpx")) {
            seen_gpx = true;
            continue;
        }
        if (name != QLatin1String("trkpt")) continue;
        // Taken before the children are read, so messages name the line of the point's start tag.
        const std::size_t line = static_cast<std::size_t>(xml.lineNumber());
        const auto lat = number_of(xml.attributes().value(QLatin1String("lat")).toString());
        const auto lon = number_of(xml.attributes().value(QLatin1String("lon")).toString());
        // The point's children, to its end tag.
        std::optional<double> time_ms, ele, v, course, satellites, hdop;
        // The trkpt itself counts as 1. An extensions element raises it to 2 and a
        // TrackPointExtension within it to 3; their end tags bring it back, and the trkpt's own
        // end tag makes it 0.
        int depth = 1;
        while (depth > 0 && !xml.atEnd()) {
            xml.readNext();
            if (xml.isEndElement()) {
                --depth;
                continue;
            }
            if (!xml.isStartElement()) continue;
            ++depth;
            const QString child = xml.name().toString();
            if (child == QLatin1String("extensions") || child.endsWith(QLatin1String("Extension")))
                continue;  // their children are read as the point's own
            // Elements nested in this child are swallowed with it, so values inside an unknown
            // container are not seen.
            const QString text = xml.readElementText(QXmlStreamReader::SkipChildElements);
            --depth;  // readElementText consumed the end tag
            // When a name comes twice in one point, the later element replaces the earlier.
            if (child == QLatin1String("time")) {
                const QDateTime t = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
                if (t.isValid()) time_ms = static_cast<double>(t.toMSecsSinceEpoch());
            } else if (child == QLatin1String("ele")) {
                ele = number_of(text);
            } else if (child == QLatin1String("speed")) {
                v = number_of(text);
            } else if (child == QLatin1String("course")) {
                course = number_of(text);
            } else if (child == QLatin1String("sat")) {
                satellites = number_of(text);
            } else if (child == QLatin1String("hdop")) {
                hdop = number_of(text);
            }
        }
        if (!lat || !lon) {
            out.skip("a track point without lat and lon", line);
            continue;
        }
        if (!time_ms) {
            out.skip("a track point without a time", line);
            continue;
        }
        // A point earlier than the last row is refused here, already counted as skipped by the
        // builder.
        if (!out.begin_row(*time_ms, line)) continue;
        out.set_position(line, *lat, *lon);
        // 100 m becomes about 328.08 ft, and 10 m/s about 22.37 mph. Values the point lacks are
        // not set.
        if (ele) out.set(altitude, *ele * kFeetPerMetre);
        if (v) out.set(speed, *v * kMphPerMps);
        if (course) out.set(heading, *course);
        if (satellites) out.set(sats, *satellites);
        if (hdop) out.set(dop, *hdop);
        out.end_row();
    }
    // An XML error also ends both loops, so a truncated file arrives here with rows already handed
    // over. Throwing makes the whole import fail instead of keeping the part before the error.
    if (xml.hasError())
        ForeignLogBuilder::fail(
            static_cast<std::size_t>(xml.lineNumber()),
            "the GPX is not well-formed XML: " + xml.errorString().toStdString());
    if (!seen_gpx) throw ForeignLogError("the file holds no <gpx> element");
}

}  // namespace dravik::foreign
