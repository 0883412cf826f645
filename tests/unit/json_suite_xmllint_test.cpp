// Every file of the JSON test suite (in the shared corpus, when present)
// through every dialect, each result with a root given to xmllint: every
// output it refuses carried a warning, and under VELMORA_STRICT no such
// output is written.  Numbers written as another double are another
// matter: their warning does not count here.
#include <gtest/gtest.h>
#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "velmora.h"

using namespace velmora_test;

namespace {

// Gives bare file names, not paths, so the caller puts the folder in front again. A folder that
// cannot be opened gives an empty list, which the test takes as its reason to skip.
std::vector<std::string> suite_files(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            // The size test comes first so that the subtraction cannot wrap on short names; it
            // also drops a file called just ".json".
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) names.push_back(name);
        }
        ::closedir(d);
    }
    // readdir promises no order; sorted names make failures come in the same order on every run.
    std::sort(names.begin(), names.end());
    return names;
}

// Judged by xmllint's exit status alone, its output thrown away. The path stands between single
// quotes in the shell command, so it must hold none itself.
bool well_formed(const std::string& path) {
    const std::string command = "xmllint --noout --huge '" + path + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// True when at least one kind has a count above zero; number warnings are passed over unless
// numbers_too is set.
bool warned(const velmora_report& r, bool numbers_too = false) {
    for (int kind = 0; kind < VELMORA_WARNING_KINDS; ++kind)
        if ((numbers_too || kind != VELMORA_WARNING_NUMBER) && r.warnings[kind].count) return true;
    return false;
}

TEST(JsonSuiteXmllint, EveryRefusedOutputWasWarnedAndStrictWritesNone) {
    const std::string folder = std::string(VELMORA_CORPUS_DIR) + "/jsontestsuite";
    const std::vector<std::string> files = suite_files(folder);
    if (files.empty()) GTEST_SKIP() << "no JSON test suite at " << folder;
    if (std::system("xmllint --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xmllint";
    ScratchDir dir;
    const std::string out = dir.file("out.xml"), strict_out = dir.file("strict.xml");
    const struct {
        velmora_xml_format format;
        const char* name;
    } formats[] = {{VELMORA_FORMAT_JSONX, "jsonx"},
                   {VELMORA_FORMAT_JELEMENT, "jelement"},
                   {VELMORA_FORMAT_JELEMENT_VALUE, "jelement-value"},
                   {VELMORA_FORMAT_NAMED, "named"}};
    for (const auto& f : formats) {
        size_t with_root = 0, refused = 0, refused_warned = 0, refused_strict = 0, warned_files = 0;
        for (const std::string& name : files) {
            const std::string in = folder + "/" + name;
            velmora_options o{};
            o.size = sizeof o;
            o.format = f.format;
            velmora_report r{};
            r.size = sizeof r;
            // The same output path serves every file, so the last result is removed first and
            // xmllint cannot judge a stale one.
            std::remove(out.c_str());
            if (velmora_json2xml_file_ex(in.c_str(), out.c_str(), &o, &r) != VELMORA_OK) continue;
            ++with_root;
            const bool any = warned(r);
            warned_files += any;
            // Only the flags change, so the strict run differs from the first in nothing but
            // strictness.
            o.flags = VELMORA_STRICT;
            velmora_report s{};
            s.size = sizeof s;
            // Needed for the file_exists checks below: an output left by an earlier file would
            // look like one written under strict.
            std::remove(strict_out.c_str());
            const velmora_status strict = velmora_json2xml_file_ex(in.c_str(), strict_out.c_str(), &o, &s);
            // Strict refuses every kind, numbers too.
            EXPECT_EQ(strict == VELMORA_ERROR_UNFAITHFUL, warned(s, true)) << f.name << " " << name;
            // The check runs one way only: a warned output may still be well-formed, as when a key
            // is given twice.
            if (well_formed(out)) continue;
            ++refused;
            refused_warned += any;
            EXPECT_TRUE(any) << f.name << ": xmllint refuses the output of " << name << ", which had no warning";
            refused_strict += !file_exists(strict_out);
            EXPECT_FALSE(file_exists(strict_out)) << f.name << ": " << name << " written under strict";
        }
        // The suite's figures, for the notes.
        std::cout << "[ figures  ] " << f.name << ": " << files.size() << " files, " << with_root
                  << " with a root, " << warned_files << " warned, " << refused << " refused by xmllint, "
                  << refused_warned << " of them warned, " << refused_strict << " of them not written under strict\n";
    }
}

}  // namespace
