#include "report_text.h"

#include <cmath>
#include <cstdio>

namespace velmora_cli {

namespace {

constexpr size_t kBarWidth = 24;

std::string format_left(double seconds) {
    char text[32];
    if (seconds < 99.5) {
        std::snprintf(text, sizeof text, "%.0f s left", seconds);
    } else if (seconds < 99.5 * 60) {
        std::snprintf(text, sizeof text, "%.0f min left", seconds / 60);
    } else {
        std::snprintf(text, sizeof text, "%.0f h left", seconds / 3600);
    }
    return text;
}

}  // namespace

std::string format_bytes(uint64_t bytes) {
    static const char* const units[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    if (bytes < 1000) return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes) / 1000;
    size_t unit = 0;
    // 999.96 kB would print as "1000 kB": move up before rounding does.
    while (value >= 999.5 && unit + 1 < sizeof units / sizeof units[0]) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, value < 9.95 ? "%.1f %s" : "%.0f %s", value, units[unit]);
    return text;
}

std::string summary_line(const Tally& tally, uint64_t bytes, double seconds) {
    char time[32];
    std::snprintf(time, sizeof time, "%.1f s", seconds);
    std::string line = std::to_string(tally.converted) + " converted, " + std::to_string(tally.failed) + " failed, ";
    // The counts that are told only when not zero, in their fixed order.
    const struct {
        size_t count;
        const char* name;
    } optional[] = {{tally.skipped, "skipped"}, {tally.replaced, "replaced"}, {tally.warned, "warned"}};
    for (const auto& o : optional)
        if (o.count) line += std::to_string(o.count) + " " + o.name + ", ";
    return line + format_bytes(bytes) + " in " + time;
}

std::string progress_line(size_t done, size_t total, uint64_t bytes_done, uint64_t bytes_total, double seconds) {
    const size_t filled = total ? done * kBarWidth / total : kBarWidth;
    std::string line = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] ";
    line += std::to_string(done) + "/" + std::to_string(total) + " files";
    if (done && seconds > 0) {
        const double rate = static_cast<double>(bytes_done) / seconds;
        line += "  " + format_bytes(static_cast<uint64_t>(std::llround(rate))) + "/s";
        // A guess from the first moments or the first few bytes swings
        // wildly: no time left before a second and 1 % of the bytes.
        const bool settled = seconds >= 1.0 && bytes_done >= bytes_total / 100 + (bytes_total % 100 ? 1 : 0);
        if (done < total && settled) {
            // Bytes left at the rate so far; by file count while no byte is done.
            const double left = bytes_done ? static_cast<double>(bytes_total - bytes_done) / rate
                                           : seconds * static_cast<double>(total - done) / static_cast<double>(done);
            line += "  " + format_left(left);
        }
    }
    return line.size() > 79 ? line.substr(0, 79) : line;
}

}  // namespace velmora_cli
