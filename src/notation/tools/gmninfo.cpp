// gmninfo: one JSON line per GMN file with what the engine makes of it:
// parse result, duration, the time map of voice 1 and the MIDI notes.
//
//   gmninfo [--root DIR] [--tempo N] FILE...
//
// Exit status: 0 when every file parsed, 1 when at least one did not (its line still says why),
// 2 for a usage error.
#include "notation/ArQueries.h"
#include "notation/GmnParser.h"
#include "notation/MidiExport.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

// A rational is written as the two-element array [numerator, denominator].
QJsonArray fraction(const gmn::Rational& r)
{
    return QJsonArray{double(r.num()), double(r.den())};
}

// path is the file that is read, and shown is the name printed in "file". A file that fails to
// parse gets only file, parse, line, col and error.
QJsonObject describe(const QString& path, const QString& shown, const gmn::MidiParams& params)
{
    QJsonObject o;
    o.insert("file", shown);
    gmn::ParseResult r = gmn::parseGmnFile(path);
    o.insert("parse", r.ok());
    if (!r.ok()) {
        o.insert("line", r.error.line);
        o.insert("col", r.error.col);
        o.insert("error", r.error.message);
        return o;
    }
    const gmn::ArScore& score = *r.score;
    o.insert("voices", int(score.voices.size()));
    o.insert("duration", fraction(gmn::scoreDuration(score)));
    QJsonArray voice1;
    // Voice index 0 is the "voice 1" of the output. Each entry is [start num, start den, end num,
    // end den, 1], with the constant 1 last.
    for (const gmn::VoiceMapEntry& e : gmn::voiceTimeMap(score, 0)) {
        voice1.append(QJsonArray{double(e.segment.start.num()), double(e.segment.start.den()),
                                 double(e.segment.end.num()), double(e.segment.end.den()), 1});
    }
    o.insert("voice1", voice1);
    QJsonArray notes;
    for (const gmn::MidiNote& n : gmn::midiNotes(score, params))
        notes.append(QJsonArray{double(n.tick), double(n.duration), n.channel, n.key, n.velocity});
    QJsonObject midi;
    midi.insert("format", 1);
    midi.insert("division", params.ticks);
    midi.insert("notes", notes);
    o.insert("midiNotes", midi);
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString root;
    gmn::MidiParams params;
    // Defaults used when --tempo is not given. A non-numeric --tempo gives 0, which is passed on
    // as it is.
    params.tempo = 100;
    params.ticks = 960;
    QStringList files;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--root" && i + 1 < args.size())
            root = args[++i];
        else if (args[i] == "--tempo" && i + 1 < args.size())
            params.tempo = args[++i].toInt();
        else if (args[i] == "--help" || args[i] == "-h") {
            std::fprintf(stdout, "usage: gmninfo [--root DIR] [--tempo N] FILE...\n");
            return 0;
        } else
            files << args[i];
    }
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: gmninfo [--root DIR] [--tempo N] FILE...\n");
        return 2;
    }
    QDir rootDir(root.isEmpty() ? QDir::currentPath() : root);
    int failures = 0;
    for (const QString& f : files) {
        // Without --root, the name is printed as given. With it, the name is made relative to that
        // directory.
        QString shown = root.isEmpty() ? f : rootDir.relativeFilePath(QFileInfo(f).absoluteFilePath());
        QJsonObject o = describe(f, shown, params);
        if (!o.value("parse").toBool())
            ++failures;
        QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact);
        // One compact JSON object per line, in argument order, including for files that failed to
        // parse.
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fputc('\n', stdout);
    }
    // Flushed before the stderr summary, so all result lines come out first.
    std::fflush(stdout);
    if (failures > 0) {
        std::fprintf(stderr, "gmninfo: %d of %d files did not parse\n", failures, int(files.size()));
        return 1;
    }
    return 0;
}
