#include "batch.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "batch_plan.h"
#include "convert_file.h"
#include "report_text.h"
#include "system.h"

namespace fs = std::filesystem;

namespace velmora_cli {

namespace {

using Clock = std::chrono::steady_clock;

// Shared by the workers for one run; each job's result slot is written by
// the one worker that took the job, the counters are atomics.
struct Run {
    const Options* options = nullptr;
    const std::vector<Job>* jobs = nullptr;
    std::vector<std::string> failures;  // per job; empty when it converted
    std::vector<std::string> warnings;  // per job; a header-only result's
    uint64_t bytes_total = 0;
    Clock::time_point start;
    bool show_progress = false;

    std::atomic<size_t> next{0};
    std::atomic<size_t> holders{0};  // each worker's slot for an interruption
    std::atomic<size_t> done{0};
    std::atomic<uint64_t> bytes_done{0};
    std::atomic<bool> drawing{false};
    std::atomic<int64_t> last_draw_ms{-1000};
};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The output's folder is made when missing; the result is written as in
// the single-file form, through a temporary file beside the output.
std::string convert_job(Run& run, size_t index, size_t holder) {
    const Job& job = (*run.jobs)[index];
    if (!job.refusal.empty()) return job.refusal;
    std::error_code ec;
    std::string folder, name;
    split_path(job.output, folder, name);
    const fs::path native_folder = native_path(folder);
    if (!folder.empty() && !fs::is_directory(native_folder, ec)) {
        fs::create_directories(native_folder, ec);
        if (ec) {
            return "velmora: " + shown_path(folder.substr(0, folder.size() - 1)) +
                   ": cannot create the folder: " + ec.message();
        }
    }
    return convert_into(run.options->command, run.options->format, job.input, job.output, index, holder,
                        run.options->strict, &run.warnings[index]);
}

// At most ten redraws a second, by whichever worker gets there first; the
// others go on converting instead of waiting.
void maybe_draw(Run& run, bool last) {
    const int64_t now_ms = static_cast<int64_t>(seconds_since(run.start) * 1000);
    if (!last && now_ms - run.last_draw_ms.load() < 100) return;
    if (run.drawing.exchange(true)) return;
    run.last_draw_ms = now_ms;
    const std::string line = progress_line(run.done.load(), run.jobs->size(), run.bytes_done.load(), run.bytes_total,
                                           seconds_since(run.start));
    std::fprintf(stderr, "\r%-79s", line.c_str());
    std::fflush(stderr);
    run.drawing = false;
}

void worker(void* context) {
    Run& run = *static_cast<Run*>(context);
    const size_t holder = run.holders.fetch_add(1);
    for (size_t i; !pending_interruption() && (i = run.next.fetch_add(1)) < run.jobs->size();) {
        run.failures[i] = convert_job(run, i, holder);
        run.bytes_done += (*run.jobs)[i].bytes;
        const size_t done = run.done.fetch_add(1) + 1;
        if (run.show_progress) maybe_draw(run, done == run.jobs->size());
    }
}

}  // namespace

int run_batch(const Options& options) {
    const Clock::time_point start = Clock::now();
    if (!options.output_dir.empty()) {
        std::error_code ec;
        fs::create_directories(native_path(options.output_dir), ec);
        if (ec) {
            std::fprintf(stderr, "velmora: %s: cannot create the folder: %s\n", shown_path(options.output_dir).c_str(),
                         ec.message().c_str());
            return 1;
        }
    }
    const Plan plan = plan_batch(options);
    for (const std::string& note : plan.notes) std::fprintf(stderr, "%s\n", note.c_str());

    Run run;
    run.options = &options;
    run.jobs = &plan.jobs;
    run.failures.resize(plan.jobs.size());
    run.warnings.resize(plan.jobs.size());
    for (const Job& job : plan.jobs) run.bytes_total += job.bytes;
    run.start = start;
    run.show_progress = stderr_is_terminal() && !plan.jobs.empty();

    const unsigned wanted = options.jobs ? options.jobs : core_count();
    const unsigned threads = plan.jobs.size() < wanted ? static_cast<unsigned>(plan.jobs.size()) : wanted;
    catch_interruptions(threads ? threads : 1);
    run_on_threads(threads ? threads : 1, worker, &run);
    if (const int interrupted = pending_interruption()) return interrupted;
    if (run.show_progress) {
        // A worker's last redraw can lose the race to another's; with the
        // workers done, the final state is drawn for sure, then cleared.
        maybe_draw(run, true);
        std::fprintf(stderr, "\r%79s\r", "");
    }

    size_t failed = 0;
    for (size_t i = 0; i < run.failures.size(); ++i) {
        // A converted file's warning, in the order of the files.
        if (!run.warnings[i].empty()) std::fprintf(stderr, "%s\n", run.warnings[i].c_str());
        const std::string& failure = run.failures[i];
        if (failure.empty()) continue;
        ++failed;
        std::fprintf(stderr, "%s\n", failure.c_str());
    }
    std::fflush(stderr);
    const std::string summary =
        summary_line(plan.jobs.size() - failed, failed, run.bytes_done.load(), seconds_since(start)) + "\n";
    if (!write_standard_output(summary.c_str())) return 1;
    return failed ? 1 : 0;
}

}  // namespace velmora_cli
