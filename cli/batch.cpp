#include "batch.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <new>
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

// Shared by the workers for one run; each job's slots are written by the
// one worker that took the job, the counters are atomics.
struct Run {
    const Options* options = nullptr;
    const std::vector<Job>* jobs = nullptr;
    Request request;
    std::vector<Outcome> outcomes;
    // Set for a job the command itself ran out of memory on, whose
    // outcome could then not be written either.
    std::vector<char> out_of_memory;
    uint64_t bytes_total = 0;
    Clock::time_point start;
    bool show_progress = false;

    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
    std::atomic<uint64_t> bytes_done{0};
    std::atomic<uint64_t> bytes_skipped{0};
    std::atomic<bool> drawing{false};
    std::atomic<int64_t> last_draw_ms{-1000};
};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The output's folder is made when missing; the library writes the result.
Outcome convert_job(Run& run, size_t index) {
    const Job& job = (*run.jobs)[index];
    Outcome outcome;
    if (!job.refusal.empty()) {
        outcome.failure = job.refusal;
        return outcome;
    }
    std::error_code ec;
    std::string folder, name;
    split_path(job.output, folder, name);
    const fs::path native_folder = native_path(folder);
    if (!folder.empty() && !fs::is_directory(native_folder, ec)) {
        fs::create_directories(native_folder, ec);
        if (ec) {
            outcome.failure = "velmora: " + shown_path(folder.substr(0, folder.size() - 1)) +
                              ": cannot create the folder: " + ec.message();
            return outcome;
        }
    }
    return convert_into(run.request, job.input, job.output);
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
    print_error("\r%-79s", line.c_str());
    std::fflush(stderr);
    run.drawing = false;
}

// Takes jobs until none is left or the command is interrupted.
void worker(void* context) {
    Run& run = *static_cast<Run*>(context);
    for (size_t i; !interrupted_status() && (i = run.next.fetch_add(1)) < run.jobs->size();) {
        try {
            run.outcomes[i] = convert_job(run, i);
        } catch (const std::bad_alloc&) {
            run.out_of_memory[i] = 1;
        }
        run.bytes_done += (*run.jobs)[i].bytes;
        if (run.outcomes[i].skipped) run.bytes_skipped += (*run.jobs)[i].bytes;
        const size_t done = run.done.fetch_add(1) + 1;
        try {
            if (run.show_progress) maybe_draw(run, done == run.jobs->size());
        } catch (const std::bad_alloc&) {
            run.drawing = false;  // the bar waits for the next redraw
        }
    }
}

}  // namespace

int run_batch(const Options& options) {
    const Clock::time_point start = Clock::now();
    if (!options.output_dir.empty()) {
        std::error_code ec;
        fs::create_directories(native_path(options.output_dir), ec);
        if (ec) {
            print_error("velmora: %s: cannot create the folder: %s\n", shown_path(options.output_dir).c_str(),
                         ec.message().c_str());
            return 1;
        }
    }
    const Plan plan = plan_batch(options);
    if (const int interrupted = interrupted_status()) return interrupted;
    for (const std::string& note : plan.notes) print_error("%s\n", note.c_str());

    Run run;
    run.options = &options;
    run.jobs = &plan.jobs;
    run.request = request_of(options);
    run.outcomes.resize(plan.jobs.size());
    run.out_of_memory.resize(plan.jobs.size());
    for (const Job& job : plan.jobs) run.bytes_total += job.bytes;
    run.start = start;
    run.show_progress = stderr_is_terminal() && !plan.jobs.empty();

    const unsigned wanted = options.jobs ? options.jobs : core_count();
    const unsigned threads = plan.jobs.size() < wanted ? static_cast<unsigned>(plan.jobs.size()) : wanted;
    run_watched(threads ? threads : 1, worker, &run);
    // The conversions under way removed what they had made; nothing more
    // is told, the status says it.
    if (const int interrupted = interrupted_status()) return interrupted;
    if (run.show_progress) {
        // A worker's last redraw can lose the race to another's; with the
        // workers done, the final state is drawn for sure, then cleared.
        maybe_draw(run, true);
        print_error("\r%79s\r", "");
    }

    Tally tally;
    for (size_t i = 0; i < run.outcomes.size(); ++i) {
        const Outcome& outcome = run.outcomes[i];
        // A converted file's warnings, in the order of the files.
        for (const std::string& warning : outcome.warnings) print_error("%s\n", warning.c_str());
        if (run.out_of_memory[i]) {
            ++tally.failed;
            print_error("velmora: %s: out of memory\n", shown_input(plan.jobs[i].input).c_str());
        } else if (!outcome.failure.empty()) {
            ++tally.failed;
            print_error("%s\n", outcome.failure.c_str());
        } else if (outcome.skipped) {
            ++tally.skipped;
        } else {
            ++tally.converted;
            tally.replaced += outcome.replaced;
            tally.warned += !outcome.warnings.empty();
        }
    }
    std::fflush(stderr);
    const std::string summary =
        summary_line(tally, run.bytes_done.load() - run.bytes_skipped.load(), seconds_since(start)) + "\n";
    if (!write_standard_output(summary.c_str())) return interrupted_status() ? interrupted_status() : 1;
    return tally.failed ? 1 : 0;
}

}  // namespace velmora_cli
