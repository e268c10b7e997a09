// Accuracy and speed of both microphone detection paths on the corpus of tools/make-detection-set.
//
//   bench_detection_accuracy [--set DIR] [--split held|tune|all] [--path tracker|classic|both]
//                            [--items N] [--only TEXT] [--materials] [--list]
//
// Default set: build/detection-set of the source tree; default split: "held" (the half that was
// not used for tuning). Every item is fed as 16-bit samples into one detector per path, reused
// from item to item as the microphone source reuses its own, with the written melody as the
// expected notes. Printed per kind of material and condition, then overall:
//   recall, precision  detected notes with the written key within 60 ms of a written onset,
//                      matched one to one;
//   seq                key-sequence accuracy, 1 - edit distance / written notes (floored at 0);
//   med, p90           absolute onset error in ms of the notes paired by the sequence alignment;
//   rtf                seconds of audio analysed per second of CPU time of the whole process.
// --only keeps the items whose name contains TEXT; --materials adds a row per voice or instrument
// and condition; --list prints each item's written and detected keys, for tuning.
#include "pitch/MicrophonePipeline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Note {
    int key;
    double time;
};

// One row of manifest.tsv. name is also the base name of the item's .wav and .notes files.
struct Item {
    std::string name, split, kind, material, range, condition;
    int tempo = 0;
};

// Counts for one item or for a group of items. add sums the counts and appends the onset errors,
// so a group's percentiles come from its pooled errors rather than from per-item values.
struct Tally {
    int written = 0, detected = 0, matched = 0;
    double editDistance = 0;
    std::vector<double> errors;
    double audioSeconds = 0;
    double cpuSeconds = 0;
    void add(const Tally& o)
    {
        written += o.written;
        detected += o.detected;
        matched += o.matched;
        editDistance += o.editDistance;
        errors.insert(errors.end(), o.errors.begin(), o.errors.end());
        audioSeconds += o.audioSeconds;
        cpuSeconds += o.cpuSeconds;
    }
};

// Accepts only RIFF/WAVE files with 16-bit samples and walks the chunks in file order up to the
// data chunk. Any read failure before that returns false.
bool readWav(const std::string& path, std::vector<int16_t>* samples)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    char riff[12];
    if (!in.read(riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return false;
    int channels = 1;
    for (;;) {
        char id[4];
        uint32_t size = 0;
        if (!in.read(id, 4) || !in.read(reinterpret_cast<char*>(&size), 4))
            return false;
        if (std::memcmp(id, "fmt ", 4) == 0) {
            std::vector<char> fmt(size);
            in.read(fmt.data(), size);
            uint16_t ch = 0, bits = 0;
            // In the fmt chunk the channel count sits at byte 2 and the bits per sample at byte
            // 14. The sample rate is not read.
            std::memcpy(&ch, fmt.data() + 2, 2);
            std::memcpy(&bits, fmt.data() + 14, 2);
            if (bits != 16)
                return false;
            channels = ch;
        } else if (std::memcmp(id, "data", 4) == 0) {
            std::vector<int16_t> raw(size / 2);
            in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size() * 2));
            samples->clear();
            // Keeps the first channel of each frame and drops an incomplete last frame; 7 raw
            // values in stereo give raw[0], raw[2] and raw[4].
            for (size_t i = 0; i + static_cast<size_t>(channels) <= raw.size(); i += static_cast<size_t>(channels))
                samples->push_back(raw[i]);
            // Returns at the first data chunk. If no fmt chunk came before it, channels stays 1.
            return true;
        } else {
            // Chunks of odd size are padded to even length, so a size of 5 skips 6 bytes.
            in.seekg(size + (size & 1), std::ios::cur);
        }
    }
}

// Reads key, onset and duration triples until the first token that does not parse. A missing file
// yields no notes.
std::vector<Note> readNotes(const std::string& path)
{
    std::vector<Note> notes;
    std::ifstream in(path);
    int key;
    double onset, duration;
    while (in >> key >> onset >> duration)
        notes.push_back(Note{key, onset});
    return notes;
}

// Skips the header line, then splits each line on tabs into name, split, kind, material, range,
// tempo and condition. Lines with an empty name are dropped, and a non-numeric tempo becomes 0.
std::vector<Item> readManifest(const std::string& dir)
{
    std::vector<Item> items;
    std::ifstream in(dir + "/manifest.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        Item it;
        std::string tempo;
        std::getline(f, it.name, '\t');
        std::getline(f, it.split, '\t');
        std::getline(f, it.kind, '\t');
        std::getline(f, it.material, '\t');
        std::getline(f, it.range, '\t');
        std::getline(f, tempo, '\t');
        std::getline(f, it.condition, '\t');
        it.tempo = std::atoi(tempo.c_str());
        if (!it.name.empty())
            items.push_back(it);
    }
    return items;
}

// CPU time of the whole process, so work done on any detector threads is counted too.
double cpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// Written and detected notes matched one to one: same key, within 60 ms, closest pairs first.
int onsetMatches(const std::vector<Note>& written, const std::vector<Note>& detected)
{
    struct Pair {
        double d;
        size_t w, k;
    };
    std::vector<Pair> pairs;
    for (size_t w = 0; w < written.size(); ++w)
        for (size_t k = 0; k < detected.size(); ++k) {
            const double d = std::fabs(written[w].time - detected[k].time);
            if (written[w].key == detected[k].key && d <= 0.060)
                pairs.push_back(Pair{d, w, k});
        }
    // Greedy by distance. For example, a written A at 1.00 s with detected A notes at 1.03 s and
    // 1.05 s pairs with the first, and the second stays unmatched, which lowers precision only.
    // Equal distances may be taken in either order.
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.d < b.d; });
    std::vector<bool> usedW(written.size()), usedK(detected.size());
    int n = 0;
    for (const Pair& p : pairs) {
        if (usedW[p.w] || usedK[p.k])
            continue;
        usedW[p.w] = usedK[p.k] = true;
        ++n;
    }
    return n;
}

// Edit distance of the key sequences, and the onset errors of the notes the alignment pairs with
// an equal key.
int alignKeys(const std::vector<Note>& written, const std::vector<Note>& detected, std::vector<double>* errors)
{
    const size_t n = written.size(), m = detected.size();
    // d[i][j] is the edit distance between the first i written keys and the first j detected keys.
    // A substitution costs 1 unless the two keys are equal.
    std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
    for (size_t i = 0; i <= n; ++i)
        d[i][0] = static_cast<int>(i);
    for (size_t j = 0; j <= m; ++j)
        d[0][j] = static_cast<int>(j);
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j) {
            const int sub = d[i - 1][j - 1] + (written[i - 1].key == detected[j - 1].key ? 0 : 1);
            d[i][j] = std::min({sub, d[i - 1][j] + 1, d[i][j - 1] + 1});
        }
    // The backtrace prefers the diagonal, then skipping a written note, then skipping a detected
    // one. For written 60 62 64 against detected 60 64, the distance is 1, 62 is skipped, and
    // errors are recorded for 60 and 64.
    size_t i = n, j = m;
    while (i > 0 && j > 0) {
        const bool same = written[i - 1].key == detected[j - 1].key;
        if (d[i][j] == d[i - 1][j - 1] + (same ? 0 : 1)) {
            if (same)
                errors->push_back(std::fabs(detected[j - 1].time - written[i - 1].time));
            --i;
            --j;
        } else if (d[i][j] == d[i - 1][j] + 1) {
            --i;
        } else {
            --j;
        }
    }
    return d[n][m];
}

// Nearest rank with rounding, on a sorted copy so the caller's order is kept. No errors gives NaN,
// which prints as nan.
double percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    // For 10 values, q = 0.5 gives index round(4.5) = 5 and q = 0.9 gives index round(8.1) = 8.
    const size_t k = static_cast<size_t>(std::min<double>(static_cast<double>(v.size() - 1), std::floor(q * static_cast<double>(v.size() - 1) + 0.5)));
    return v[k];
}

// For example, 40 written, 36 detected, 32 matched and distance 6 give recall 0.800, precision
// 0.889 and seq 0.850. A group with no measured CPU time shows rtf 0.
void printRow(const char* path, const std::string& label, const Tally& t)
{
    const double recall = t.written ? static_cast<double>(t.matched) / t.written : 0;
    const double precision = t.detected ? static_cast<double>(t.matched) / t.detected : 0;
    const double seq = t.written ? std::max(0.0, 1.0 - t.editDistance / t.written) : 0;
    std::printf("%-8s %-28s %5d %6.3f %6.3f %6.3f %7.1f %7.1f %8.0f\n", path, label.c_str(), t.written, recall, precision, seq,
                1000 * percentile(t.errors, 0.5), 1000 * percentile(t.errors, 0.9),
                t.cpuSeconds > 0 ? t.audioSeconds / t.cpuSeconds : 0.0);
}

std::string keys(const std::vector<Note>& notes)
{
    std::string s;
    for (const Note& n : notes) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%d@%.2f ", n.key, n.time);
        s += buf;
    }
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    // Defaults: the detection-set folder of the source tree, the held split, both paths and all
    // items.
    std::string dir = std::string(TONWICK_SOURCE_ROOT) + "/build/detection-set";
    std::string split = "held";
    std::string pathArg = "both";
    bool list = false;
    bool materials = false;
    size_t maxItems = 0;
    std::string only;
    // An option missing its value falls through to the usage message and exit status 2. --items
    // with a non-number gives 0, which means no limit.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--set" && i + 1 < argc)
            dir = argv[++i];
        else if (a == "--split" && i + 1 < argc)
            split = argv[++i];
        else if (a == "--path" && i + 1 < argc)
            pathArg = argv[++i];
        else if (a == "--items" && i + 1 < argc)
            maxItems = static_cast<size_t>(std::atoi(argv[++i]));
        else if (a == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (a == "--materials")
            materials = true;
        else if (a == "--list")
            list = true;
        else {
            std::fprintf(stderr, "usage: %s [--set DIR] [--split held|tune|all] [--path tracker|classic|both] [--items N] [--only TEXT] [--materials] [--list]\n", argv[0]);
            return 2;
        }
    }
    std::vector<Item> items;
    // An empty --only is found in every name, so by default no item is filtered out. The kept
    // items stay in manifest order, and --items cuts from the front.
    for (const Item& it : readManifest(dir))
        if ((split == "all" || it.split == split) && it.name.find(only) != std::string::npos)
            items.push_back(it);
    if (maxItems > 0 && items.size() > maxItems)
        items.resize(maxItems);
    if (items.empty()) {
        std::fprintf(stderr, "no items in %s/manifest.tsv (split %s); run tools/make-detection-set\n", dir.c_str(), split.c_str());
        return 1;
    }
    // A --path value other than the three listed leaves this empty, so only the header lines are
    // printed.
    std::vector<InputDetector> paths;
    if (pathArg == "both" || pathArg == "tracker")
        paths.push_back(InputDetector::Tracker);
    if (pathArg == "both" || pathArg == "classic")
        paths.push_back(InputDetector::Classic);

    std::printf("%zu items of split \"%s\" from %s\n", items.size(), split.c_str(), dir.c_str());
    std::printf("%-8s %-28s %5s %6s %6s %6s %7s %7s %8s\n", "path", "material/condition", "notes", "recall", "prec", "seq", "med ms",
                "p90 ms", "rtf");
    for (InputDetector path : paths) {
        // One detector per path, reused for every item in turn.
        auto detector = createMicrophonePitchDetector(nullptr, path);
        std::map<std::string, Tally> byGroup, byKind, byCondition, byMaterial;
        Tally total;
        for (const Item& it : items) {
            std::vector<int16_t> samples;
            if (!readWav(dir + "/" + it.name + ".wav", &samples)) {
                std::fprintf(stderr, "cannot read %s.wav\n", it.name.c_str());
                // An unreadable .wav stops the run with status 1, before this path's tables are
                // printed.
                return 1;
            }
            const std::vector<Note> written = readNotes(dir + "/" + it.name + ".notes");
            std::vector<PitchEvent> expected;
            for (const Note& n : written)
                expected.push_back(PitchEvent{-1, n.key % 12, n.key / 12 - 1, n.time, 0});
            detector->setExpectedNotes(expected);
            detector->start();
            // CPU time is measured from here to after waitUntilIdle, which excludes file reading.
            const double cpu0 = cpuSeconds();
            for (int16_t s : samples)
                detector->addSample(static_cast<short>(s));
            // Half a second of zeros follows every item; audioSeconds adds the same 0.5 s, so rtf
            // covers every sample fed.
            for (int i = 0; i < PitchDetector::kSamplingRate / 2; ++i)
                detector->addSample(static_cast<short>(0));
            // Waits for the detector to finish before its notes and the CPU time are read.
            detector->waitUntilIdle();
            Tally t;
            t.cpuSeconds = cpuSeconds() - cpu0;
            t.audioSeconds = static_cast<double>(samples.size()) / PitchDetector::kSamplingRate + 0.5;
            std::vector<Note> detected;
            for (const PitchEvent& e : detector->detectedNotes())
                detected.push_back(Note{noteToMidi(e), e.time});
            t.written = static_cast<int>(written.size());
            t.detected = static_cast<int>(detected.size());
            t.matched = onsetMatches(written, detected);
            t.editDistance = alignKeys(written, detected, &t.errors);
            if (list)
                std::printf("%s %s  r=%d/%d p=%d/%d ed=%.0f\n  written  %s\n  detected %s\n", inputDetectorName(path), it.name.c_str(), t.matched,
                            t.written, t.matched, t.detected, t.editDistance, keys(written).c_str(), keys(detected).c_str());
            // Each item counts in all four group maps and in the total. The std::map keys sort the
            // printed rows by label.
            byGroup[it.kind + "/" + it.condition].add(t);
            byKind[it.kind].add(t);
            byMaterial[it.kind + ":" + it.material + "/" + it.condition].add(t);
            byCondition[it.condition].add(t);
            total.add(t);
        }
        // Row order per path: kind/condition groups, then per-material rows with --materials, then
        // per-kind rows, per-condition rows and the total.
        for (const auto& kv : byGroup)
            printRow(inputDetectorName(path), kv.first, kv.second);
        if (materials)
            for (const auto& kv : byMaterial)
                printRow(inputDetectorName(path), kv.first, kv.second);
        for (const auto& kv : byKind)
            printRow(inputDetectorName(path), kv.first + "/all", kv.second);
        for (const auto& kv : byCondition)
            printRow(inputDetectorName(path), "all/" + kv.first, kv.second);
        printRow(inputDetectorName(path), "all", total);
        std::fflush(stdout);
    }
    return 0;
}
