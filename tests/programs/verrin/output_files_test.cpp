// The files the verrin command writes, where the name is not a plain new
// file: devices, FIFOs and links under it or under the names a temporary file
// could have, standard descriptors the command was started without, logs it
// cannot write, and names that are not UTF-8 or hold control bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/scratch_folder.h"
#include "verrin_command_fixture.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace verrin_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string sample = SAMPLE_READINGS;

// One of the command's output files: the command line writing it to a name,
// and how its text begins.
struct Writer {
    const char* name;
    std::function<std::vector<std::string>(const ScratchFolder&, const std::string&)> args;
    std::string begins;
};

[[maybe_unused]] std::vector<Writer> writers() {
    return {
        {"calibrate --plot",
         [](const ScratchFolder&, const std::string& out) {
             return std::vector<std::string>{"calibrate", sample,   "--target",
                                             "0.05",      "--plot", out};
         },
         "<svg"},
        {"pivot --plot",
         [](const ScratchFolder& s, const std::string& out) {
             return std::vector<std::string>{"pivot", s.file("seat.csv"), "--plot", out};
         },
         "<svg"},
        {"convert -o",
         [](const ScratchFolder& s, const std::string& out) {
             return std::vector<std::string>{"convert",           "--from", "quaternion",
                                             s.file("poses.txt"), "-o",     out};
         },
         "# Converted"},
        {"simulate -o",
         [](const ScratchFolder&, const std::string& out) {
             return std::vector<std::string>{"simulate", "--count", "30", "-o", out};
         },
         "# "},
    };
}

class OutputFiles : public VerrinCommandTest {
protected:
    void SetUp() override {
        simulated("seat.csv", {"--seat", "100,50,20", "--count", "30"});
        scratch.write("poses.txt", "1 2 3 0 0 0 1\n4 5 6 0 0 0.7071068 0.7071068\n");
    }
    ChildResult runWriter(const Writer& w, const std::string& out) {
        return run(w.args(scratch, out));
    }
};

#if !defined(_WIN32)

bool isSymlink(const std::string& path) { return fs::is_symlink(fs::symlink_status(path)); }

// A file whose contents the command must not change, under each name a
// temporary file of out could predictably have.
std::vector<std::string> plantedNames(const std::string& out) {
    return {out + ".part", out + ".tmp", out + "~"};
}

// What is already under the output's name (or a name beside it) when the
// command writes, and what must be true after.
TEST_F(OutputFiles, NeverReplacesWhatIsNotAFileNorFollowsAPlantedLink) {
    struct Case {
        const char* name;
        // Sets up out in the scratch folder; false when this system cannot.
        std::function<bool(const ScratchFolder&, const std::string& out)> plant;
        int exitCode;
        std::function<void(const ScratchFolder&, const std::string& out, const Writer&)> check;
    };
    const std::vector<Case> cases = {
        {"a device node",
         [](const ScratchFolder&, const std::string& out) {
             // The numbers of /dev/null, made privately in the scratch folder.
             return mknod(out.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
         },
         0,
         [](const ScratchFolder&, const std::string& out, const Writer&) {
             EXPECT_TRUE(fs::is_character_file(fs::symlink_status(out)));
         }},
        {"a link to a file of the test's",
         [](const ScratchFolder& s, const std::string& out) {
             s.write("target", "old contents");
             fs::create_symlink(s.file("target"), out);
             return true;
         },
         0,
         [](const ScratchFolder& s, const std::string& out, const Writer& w) {
             EXPECT_TRUE(isSymlink(out));
             EXPECT_EQ(readBytes(s.file("target")).rfind(w.begins, 0), 0u);
         }},
        {"a link to nothing",
         [](const ScratchFolder& s, const std::string& out) {
             fs::create_symlink(s.file("nowhere"), out);
             return true;
         },
         4,
         [](const ScratchFolder& s, const std::string& out, const Writer&) {
             EXPECT_TRUE(isSymlink(out));
             EXPECT_FALSE(fs::exists(s.file("nowhere")));
         }},
        {"links planted at the names beside it",
         [](const ScratchFolder& s, const std::string& out) {
             s.write("victim", "old contents");
             for (const std::string& planted : plantedNames(out)) {
                 fs::create_symlink(s.file("victim"), planted);
             }
             return true;
         },
         0,
         [](const ScratchFolder& s, const std::string& out, const Writer& w) {
             EXPECT_EQ(readBytes(s.file("victim")), "old contents");
             for (const std::string& planted : plantedNames(out)) EXPECT_TRUE(isSymlink(planted));
             EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out)));
             EXPECT_EQ(readBytes(out).rfind(w.begins, 0), 0u);
         }},
        {"files planted at the names beside it",
         [](const ScratchFolder&, const std::string& out) {
             for (const std::string& planted : plantedNames(out)) writeBytes(planted, "planted");
             return true;
         },
         0,
         [](const ScratchFolder&, const std::string& out, const Writer& w) {
             for (const std::string& planted : plantedNames(out)) {
                 EXPECT_EQ(readBytes(planted), "planted") << planted;
             }
             EXPECT_EQ(readBytes(out).rfind(w.begins, 0), 0u);
         }},
    };
    int made = 0;
    for (const Writer& w : writers()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(w.name) + ", " + c.name);
            const std::string out = scratch.file("out-" + std::to_string(made++));
            fs::remove_all(out);
            if (!c.plant(scratch, out)) {
                ADD_FAILURE() << "could not set up " << c.name;
                continue;
            }
            const ChildResult r = runWriter(w, out);
            EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
            c.check(scratch, out, w);
            // Nothing of the command's own is left beside it.
            for (const std::string& entry : scratch.entries()) {
                EXPECT_EQ(entry.find(".verrin-"), std::string::npos) << entry;
            }
            for (const std::string& planted : plantedNames(out)) fs::remove(planted);
            fs::remove(out);
        }
    }
}

// A FIFO is written as it is, to its reader.
TEST_F(OutputFiles, WritesIntoAFifo) {
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        const std::string fifo = scratch.file("fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        std::string received;
        ChildProcess child(
            [&] {
                std::vector<std::string> args = w.args(scratch, fifo);
                args.insert(args.begin(), VERRIN_EXE);
                return args;
            }(),
            scratch.path());
        // Read while it writes: a plot is larger than a pipe holds. Until the
        // command opens the FIFO, and after it closes it, a read finds nothing.
        std::thread drain([&] {
            char buffer[4096];
            for (bool ended = false;;) {
                const ssize_t n = read(reader, buffer, sizeof buffer);
                if (n > 0) {
                    received.append(buffer, static_cast<std::size_t>(n));
                } else if (ended) {
                    break;
                } else {
                    ended = !child.running();
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
        });
        drain.join();
        const ChildResult r = child.wait(60000);
        close(reader);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
        EXPECT_EQ(received.rfind(w.begins, 0), 0u) << received.substr(0, 80);
        fs::remove(fifo);
    }
}

// /dev/stdout is the command's own standard output, here a file of the test's.
TEST_F(OutputFiles, WritesToStandardOutputByItsName) {
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        const ChildResult r = runWriter(w, "/dev/stdout");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find(w.begins), std::string::npos) << r.out.substr(0, 200);
        EXPECT_TRUE(isSymlink("/dev/stdout"));
    }
}

// Started without standard output (or input, or error), the command does
// not let a file it opens take that descriptor.
TEST_F(OutputFiles, ClosedStandardDescriptorsTakeNoFile) {
    struct Case {
        const char* name;
        const char* redirect;
        int exitCode;  // the report to standard output is lost: 4
    };
    const Case cases[] = {
        {"standard output closed", ">&-", 4},
        {"standard input closed", "<&-", 0},
        {"standard error closed", "2>&- >/dev/null", 0},
    };
    for (const Writer& w : writers()) {
        if (std::string(w.begins) != "<svg") continue;  // the others write no report besides
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(w.name) + ", " + c.name);
            const std::string plot = scratch.file("plot.svg");
            std::string line = std::string("exec '") + VERRIN_EXE + "'";
            for (const std::string& a : w.args(scratch, plot)) line += " '" + a + "'";
            line += std::string(" ") + c.redirect;
            const ChildResult r = runChild({"/bin/sh", "-c", line}, scratch.path());
            EXPECT_EQ(r.exitCode, c.exitCode) << line << "\n" << r.err;
            const std::string svg = readBytes(plot);
            EXPECT_EQ(svg.rfind("<svg", 0), 0u) << svg.substr(0, 80);
            EXPECT_EQ(svg.find("</svg>"), svg.size() - 7) << svg.substr(svg.size() - 80);
            if (c.exitCode == 4) {
                EXPECT_NE(r.err.find("could not write the result"), std::string::npos) << r.err;
            }
            fs::remove(plot);
        }
    }
}

#endif

// An output that cannot be made: exit 4 with its name, nothing left in the
// folder. calibrate finds it before the run, which then does not start and
// reports nothing; the others find it once they have computed what to write.
TEST_F(OutputFiles, AnOutputThatCannotBeMadeExitsWithFour) {
    fs::create_directory(scratch.file("a-folder"));
    const std::string notAFolder = scratch.write("plain-file", "x");
    // The folder's entries but the children's own output files.
    const auto entries = [&] {
        std::vector<std::string> kept;
        for (const std::string& e : scratch.entries()) {
            if (e.rfind("child-", 0) != 0) kept.push_back(e);
        }
        std::sort(kept.begin(), kept.end());
        return kept;
    };
    const std::vector<std::string> before = entries();
    for (const std::string& out :
         {scratch.file("missing/out.svg"), scratch.file("a-folder"), notAFolder + "/out.svg"}) {
        for (const Writer& w : writers()) {
            SCOPED_TRACE(std::string(w.name) + " " + out);
            const ChildResult r = runWriter(w, out);
            EXPECT_EQ(r.exitCode, 4) << r.err;
            EXPECT_NE(r.err.find(out), std::string::npos) << r.err;
            if (std::string(w.name) == "calibrate --plot") {
                EXPECT_EQ(r.out, "");
            }
            EXPECT_EQ(entries(), before);
        }
    }
}

// A log the library cannot write is found before the run, or missed after
// it; a name the library would cut is refused.
TEST_F(OutputFiles, LogsThatCannotBeWrittenFail) {
    const std::string notAFolder = scratch.write("plain-file", "x");
    fs::create_directory(scratch.file("log-is-a-folder"));
    struct Case {
        const char* name;
        const char* option;
        std::string log;
        int exitCode;
        std::string message;
    };
    const std::string longest(255 - scratch.file("").size(), 'p');
    const std::vector<Case> cases = {
        {"probe log in a missing folder", "--probe-log", scratch.file("missing/probe.log"), 4,
         "missing"},
        {"sphere log in a missing folder", "--sphere-log", scratch.file("missing/sphere.log"), 4,
         "missing"},
        {"log under a file", "--probe-log", notAFolder + "/probe.log", 4, "plain-file"},
        {"log that is a folder", "--sphere-log", scratch.file("log-is-a-folder"), 4,
         "log-is-a-folder"},
        {"probe log of 256 bytes", "--probe-log", scratch.file(longest + "q"), 2, "256 bytes"},
        {"sphere log of 256 bytes", "--sphere-log", scratch.file(longest + "q"), 2, "256 bytes"},
        {"log of 255 bytes", "--probe-log", scratch.file(longest), 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.log.size(), 256u);
        const ChildResult r = run({"calibrate", sample, "--target", "0.05", c.option, c.log});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (c.exitCode == 0) {
            EXPECT_TRUE(fs::is_regular_file(c.log));
        } else {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_FALSE(fs::is_regular_file(c.log.substr(0, 255)));
        }
    }
}

#if !defined(_WIN32)

std::string hexOf(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 0x0F];
    }
    return hex;
}

// Whether Python's XML parser takes the file.
bool xmlParses(const std::string& path, const fs::path& scratch, std::string& error) {
    const ChildResult r =
        runChild({VERRIN_PYTHON3, "-c",
                  "import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])", path},
                 scratch);
    error = r.err;
    return r.exitCode == 0;
}

// Readings files whose names are not UTF-8 or hold control bytes: the JSON
// parses and gives the name back, the plot parses as XML.
TEST_F(OutputFiles, NamesThatAreNotUtf8OrHoldControlBytes) {
    struct Case {
        const char* name;
        std::string file;
        bool utf8;
    };
    const std::vector<Case> cases = {
        {"byte 0xFF",
         "n\xff"
         "a.csv",
         false},
        {"byte 0x01",
         "n\x01"
         "a.csv",
         true},
        {"escape and a cut-off character", "n\x1b[31m\xc3.csv", false},
        {"accented", "n\xc3\xa9.csv", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string readings = scratch.write(c.file, readBytes(sample));
        const std::string plot = scratch.file("plot.svg");
        const ChildResult r =
            run({"calibrate", readings, "--target", "0.05", "--json", "--plot", plot});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const json j = json::parse(r.out, nullptr, false);
        ASSERT_TRUE(j.is_object()) << r.out.substr(0, 200);
        if (c.utf8) {
            EXPECT_EQ(j["file"], readings);
            EXPECT_FALSE(j.contains("fileBytes"));
        } else {
            EXPECT_EQ(j["fileBytes"], hexOf(readings));
            EXPECT_NE(j["file"].get<std::string>().find("\xef\xbf\xbd"), std::string::npos);
        }
        std::string error;
        EXPECT_TRUE(xmlParses(plot, scratch.path(), error)) << error;
        EXPECT_EQ(readBytes(plot).find('\x1b'), std::string::npos);
    }
}

#endif

// A bad line shows the file's control and escape bytes as \xHH, never raw.
TEST_F(OutputFiles, BadLinesShowControlBytesEscaped) {
    const std::string header = "# probe 0 0 150 1.5\n# sphere 300 200 -100 6.35\n";
    struct Case {
        const char* name;
        std::string line;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"an escape sequence", "1,2,\x1b[2J\x1b[31m,4,5,6", "\\x1B[2J\\x1B[31m"},
        {"a bell and a backspace", "1,2,3\x07\x08,4,5,6", "\\x07\\x08"},
        {"a C1 control",
         "1,2,3\xc2\x9b"
         "31m,4,5,6",
         "\\xC2\\x9B31m"},
        {"a byte that is not UTF-8", "1,2,\xff,4,5,6", "\\xFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string readings = scratch.write("bad.csv", header + c.line + "\n");
        const std::string poses = scratch.write("bad.txt", c.line + ",7\n");
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"calibrate", readings},
              std::vector<std::string>{"pivot", readings},
              std::vector<std::string>{"convert", "--from", "quaternion", poses}}) {
            SCOPED_TRACE(args[0]);
            const ChildResult r = run(args);
            EXPECT_EQ(r.exitCode, 2) << r.err;
            for (const char raw : {'\x1b', '\x07', '\xff', '\x9b'}) {
                EXPECT_EQ(r.err.find(raw), std::string::npos) << r.err;
            }
            if (args[0] != "convert") {
                EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
            }
        }
    }
}

}  // namespace
}  // namespace verrin_test
