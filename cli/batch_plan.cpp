#include "batch_plan.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <system_error>

#include "convert_file.h"
#include "system.h"

namespace fs = std::filesystem;

namespace velmora_cli {

namespace {

bool has_extension(const fs::path& path, const std::string& extension) {
    bool exact;
    std::string e = command_path(path.extension(), exact);
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return e == extension;
}

// `relative` is the input's path below the folder operand it was found in,
// or just its file name.
std::string output_for(const fs::path& input, const fs::path& relative, const Options& options,
                       const std::string& extension) {
    fs::path out = options.output_dir.empty() ? input : native_path(options.output_dir) / relative;
    out.replace_extension(extension);
    bool exact;
    return command_path(out, exact);
}

uint64_t size_of(const fs::path& path) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<uint64_t>(size);
}

// The folder's files of the input extension, found deeply (folders kept in
// a list, not by recursion) and sorted; an unreadable folder is skipped
// when this user may not read it, else reported.
void add_folder(Plan& plan, const std::string& operand, const fs::path& folder, const Options& options,
                const std::string& input_extension, const std::string& output_extension) {
    struct Place {
        fs::path path, relative;
    };
    std::vector<Place> found, pending{{folder, fs::path()}};
    std::vector<fs::path> files, folders;
    bool unreadable = false;
    // An interruption ends the walk: nothing will be converted.
    while (!pending.empty() && !interrupted_status()) {
        const Place here = std::move(pending.back());
        pending.pop_back();
        files.clear();
        folders.clear();
        std::string reason;
        bool denied = false;
        if (!read_folder(here.path, files, folders, reason, denied)) {
            if (denied) continue;
            Job job;
            job.input = operand;
            job.refusal = "velmora: " + shown_path(operand) + ": cannot read the folder: " + reason;
            plan.jobs.push_back(job);
            unreadable = true;
            continue;
        }
        for (const fs::path& name : files)
            if (has_extension(name, input_extension)) found.push_back({here.path / name, here.relative / name});
        for (const fs::path& name : folders) pending.push_back({here.path / name, here.relative / name});
    }
    std::sort(found.begin(), found.end(), [](const Place& a, const Place& b) { return a.path < b.path; });
    if (found.empty() && !unreadable)
        plan.notes.push_back("velmora: " + shown_path(operand) + ": no *" + input_extension + " files");
    for (const Place& place : found) {
        Job job;
        bool exact;
        job.input = command_path(place.path, exact);
        job.output = output_for(place.path, place.relative, options, output_extension);
        job.bytes = size_of(place.path);
        // Only on Windows: a name with an unpaired surrogate, which has no
        // UTF-8 spelling, so the single-file form could not be given it.
        if (!exact) job.refusal = "velmora: " + shown_path(job.input) + ": the name is not valid UTF-16";
        plan.jobs.push_back(job);
    }
}

// Paths compared as the file system would resolve them, so that "a/../b.xml"
// and "b.xml" are one output.
fs::path::string_type identity(const std::string& path) {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(native_path(path), ec);
    return ec ? native_path(path).lexically_normal().native() : p.native();
}

bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(native_path(path), ec);
}

void refuse_clashes(Plan& plan) {
    std::map<fs::path::string_type, size_t> first_for_output;
    for (size_t i = 0; i < plan.jobs.size(); ++i) {
        Job& job = plan.jobs[i];
        if (!job.refusal.empty()) continue;
        const fs::path::string_type out = identity(job.output);
        // An input that is not there is no output to protect: the
        // conversion says it cannot open it, whatever its name.
        if (out == identity(job.input) && exists(job.input)) {
            job.refusal = "velmora: " + shown_path(job.input) + ": the output would replace the input";
            continue;
        }
        const auto seen = first_for_output.emplace(out, i);
        if (!seen.second) {
            job.refusal = "velmora: " + shown_path(job.input) + ": same output " + shown_path(job.output) + " as " +
                          shown_path(plan.jobs[seen.first->second].input);
        }
    }
}

}  // namespace

Plan plan_batch(const Options& options) {
    const bool to_xml = options.command == Command::Json2Xml;
    const std::string input_extension = to_xml ? ".json" : ".xml";
    const std::string output_extension = to_xml ? ".xml" : ".json";
    Plan plan;
    for (const std::string& operand : options.operands) {
        const fs::path path = native_path(operand);
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            if (options.recursive) {
                add_folder(plan, operand, path, options, input_extension, output_extension);
            } else {
                Job job;
                job.input = operand;
                job.refusal = "velmora: " + shown_path(operand) + ": is a folder (-r converts the files in it)";
                plan.jobs.push_back(job);
            }
            continue;
        }
        // A missing or unreadable file is left to the conversion, which
        // names the reason.
        Job job;
        job.input = operand;
        job.output = output_for(path, path.filename(), options, output_extension);
        job.bytes = size_of(path);
        plan.jobs.push_back(job);
    }
    refuse_clashes(plan);
    return plan;
}

}  // namespace velmora_cli
