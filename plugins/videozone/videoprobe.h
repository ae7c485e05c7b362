// What a video file holds, read through the MediaInfo library
// ("libmediainfo.so.0", loaded on first use). Without the library every
// probe finds nothing.
#pragma once

#include <QHash>
#include <QString>

namespace Vl {
class VNode;

namespace Videozone {

struct ProbeResult {
    QString width;   // digits of the video width, empty when unknown
    QString height;  // digits of the video height
    int kbps = 0;    // video bit rate in whole kbit/s, 0 when unknown
    bool audio = false;
    qint64 duration_ms = 0;  // the file's length as its headers give it, 0 when unknown
    bool truncated = false;  // the file ends before its headers say it does
};

// The library's text report of a file; empty without library or file.
QString MediaReport(const QString& path);
// Width and height of video stream 0 of a file.
ProbeResult ProbeSize(const QString& path);
// Everything the transcoder needs: size, bit rate, sound and length.
ProbeResult Probe(const QString& path);

// The report readers, apart so they can be tried on any text.
// Bit rate of the first "Bit rate" / "Nominal bit rate" line (not "Bit rate
// mode"), in kbit/s; both "1 411.2 kb/s" and "15.0 Mbps" wordings.
int ParseBitRate(const QString& report);
// True when a line of the report starts with "Audio".
bool HasAudioSection(const QString& report);
// "1 920 pixels" -> "1920".
QString ParseDimension(const QString& text);

// Stores the probe of a new playlist item: "SouWidth", "SouHeight".
void ProbeVideoSize(QHash<QString, QString>* item, const QString& path);
// Before a conversion: probes item row of area and writes "videoRatio",
// "SouWidth", "SouHeight", and "Audio" = "false" on every item of the area
// naming the same file when it has sound. Returns the bit rate in kbit/s.
int ProbeForTranscode(Vl::VNode* area, int row, const QString& path, float* ratio);
// The same with a probe already made.
int ApplyProbe(Vl::VNode* area, int row, const QString& path, const ProbeResult& probe, float* ratio);

}  // namespace Videozone
}  // namespace Vl
