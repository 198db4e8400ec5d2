/*
 * Runs the resume record through loading, checking and saving against real files in a sandbox
 * folder. A test writes a record and, where it matters, a partial download, then calls
 * CheckResume, LoadResumeFile or SaveResumeFile and compares the returned ResumerInfo, the log or
 * the bytes on disk. Two tables feed the parameterized tests: one for the check, whose refusals
 * are logged and yield a fresh record, and one for plain loading, whose failures are thrown. The
 * fixture makes the folder and fixes the paths before a test body or a table row's preparation
 * runs, so rows may rely on both.
 */
#include "config/resumer_info.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>

#include "crafted_documents.h"
#include "support/log_capture.h"
#include "support/sandbox.h"

namespace {

// The URLs and hashes have to stay in step with GoodEntries. Groups and ids differ from the ones
// Entry writes ("g1" against "g", "1" against "i"), yet the Matching row loads, so those two
// fields take no part in the comparison.
std::vector<FileEntry> TwoFiles() {
    return {{"g1", "http://cdn.example/game/a.zip", "AbC1", "1"},
            {"g2", "http://cdn.example/game/b.zip", "dEf2", "2"}};
}

// Public so that the rows of the check table can prepare the scene.
class ResumeRecord : public testing::Test {
  public:
    // Creates the download folder but no record, so a test that writes none meets a missing file.
    void SetUp() override {
        folder = sandbox.Join("downloads");
        std::filesystem::create_directory(folder);
        record = sandbox.Join("resumer.xml");
    }

    // A resume file for the downloads folder with two entries.
    void WriteRecord(const std::string& entries) {
        // The folder and the entries go into the XML unescaped; callers must pass text that is
        // already valid there.
        sandbox.WriteFile("resumer.xml",
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<resume>\n <download_dir>" +
                              folder + "</download_dir>\n" + entries + "</resume>\n");
    }
    // Sizes are passed as text and file_size is fixed at 1000, which lets a test tell a value kept
    // from the record from a fresh record's 0.
    static std::string Entry(const std::string& url, const std::string& hash,
                             const std::string& downloaded) {
        return " <resume_file group=\"g\" url=\"" + url + "\" hash=\"" + hash +
               "\" id=\"i\" file_size=\"1000\" downloaded_size=\"" + downloaded + "\"/>\n";
    }
    // Claims 4 bytes of a.zip and none of b.zip, so b.zip may be absent from disk without
    // affecting the outcome.
    std::string GoodEntries() const {
        return Entry("http://cdn.example/game/a.zip", "AbC1", "4") +
               Entry("http://cdn.example/game/b.zip", "dEf2", "0");
    }

    test::Sandbox sandbox;
    // Written into the record as download_dir, and what a loaded record must report back.
    std::string folder;
    std::string record;
};

struct CheckRow {
    // Becomes part of the test's name, so it has to be unique within the table and hold just
    // letters, digits and underscores.
    const char* name;
    // Prepares the sandbox; returns the configuration's files.
    std::function<std::vector<FileEntry>(ResumeRecord&)> prepare;
    const char* failure;  // nullptr: the record is loaded
};

// Adds the parameter to the common fixture instead of using TestWithParam, so plain and
// parameterized tests share one setup.
class ResumeCheck : public ResumeRecord, public testing::WithParamInterface<CheckRow> {};

TEST_P(ResumeCheck, LoadsOnlyARecordThatFitsTheConfigurationAndTheDisk) {
    const std::vector<FileEntry> files = GetParam().prepare(*this);
    // Capture starts after the scene is prepared, so the lines seen below come from CheckResume
    // and not from the preparation.
    test::LogCapture log;
    ResumerInfo info = CheckResume(record, files);
    // An accepted record must also be silent. The return matters: what follows describes the fresh
    // record that a refusal gives.
    if (GetParam().failure == nullptr) {
        EXPECT_TRUE(info.loaded);
        EXPECT_EQ(info.GetDownloadDir(), folder);
        EXPECT_TRUE(log.Lines().empty());
        return;
    }
    EXPECT_FALSE(info.loaded);
    // The end of the line is compared because the time stamp in front changes from run to run.
    EXPECT_TRUE(log.HasLineEndingWith(std::string("[D] Check resume : ") + GetParam().failure))
        << (log.Lines().empty() ? "no log line" : log.Lines().back());
    // The fresh record: the configuration's files in order, nothing stored.
    EXPECT_EQ(info.GetDownloadDir(), "");
    // Stops the test on a mismatch, since the loop indexes the entries by the configuration's
    // count and could read past their end.
    ASSERT_EQ(info.GetEntries().size(), files.size());
    for (size_t index = 0; index < files.size(); ++index) {
        const ResumeEntry& entry = info.GetEntries()[index];
        EXPECT_EQ(entry.url, files[index].url);
        EXPECT_EQ(entry.hash, files[index].hash);
        EXPECT_EQ(entry.group, files[index].group);
        EXPECT_EQ(entry.id, files[index].id);
        // Guards against values leaking from a refused record: in the OtherHash row the file says
        // 1000 and 4 for a.zip, but both must come back as 0.
        EXPECT_EQ(entry.file_size, 0u);
        EXPECT_EQ(entry.downloaded_size, 0u);
        EXPECT_EQ(entry.path, "");
    }
}

// The size is to be read against the 4 bytes GoodEntries claims for a.zip: 4 matches, 5000 is
// longer and 3 is one short.
std::vector<FileEntry> WithPartialFile(ResumeRecord& fixture, size_t size) {
    fixture.WriteRecord(fixture.GoodEntries());
    fixture.sandbox.WriteFile("downloads/a.zip", std::string(size, 'x'));
    return TwoFiles();
}

// The expected messages show how far a record got: the file itself, its XML, its agreement with
// the configuration, then the state of the download folder. A row should break one stage and
// satisfy those before it, or it would pass or fail for another reason.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResumeCheck,
    testing::Values(
        CheckRow{"Matching", [](ResumeRecord& f) { return WithPartialFile(f, 4); }, nullptr},
        CheckRow{"NoFile", [](ResumeRecord&) { return TwoFiles(); }, "file not found"},
        CheckRow{"ReadOnly",
                 [](ResumeRecord& f) {
                     WithPartialFile(f, 4);
                     // The record is otherwise valid, so its mode alone causes the refusal; a
                     // record that exists but cannot be written is reported like a missing one.
                     chmod(f.record.c_str(), 0444);
                     return TwoFiles();
                 },
                 "file not found"},
        CheckRow{"Empty",
                 [](ResumeRecord& f) {
                     f.sandbox.WriteFile("resumer.xml", "");
                     return TwoFiles();
                 },
                 "Erro on load resumer fail to load resumer xml"},
        CheckRow{"Truncated",
                 [](ResumeRecord& f) {
                     f.sandbox.WriteFile("resumer.xml", "<resume>\n <download_dir>/tmp</downl");
                     return TwoFiles();
                 },
                 "Erro on load resumer fail to load resumer xml"},
        CheckRow{"NestedTooDeeply",
                 [](ResumeRecord& f) {
                     // Deep nesting must end in the ordinary load failure. A crash here would take
                     // the whole test program down, not just this row.
                     f.sandbox.WriteFile("resumer.xml",
                                         test::Nested("resume", test::kCrashingDepth));
                     return TwoFiles();
                 },
                 "Erro on load resumer fail to load resumer xml"},
        CheckRow{"FortyThousandEntries",
                 [](ResumeRecord& f) {
                     // Finding entries by scanning the list would need about 40000 * 40000 / 2 =
                     // 800 million URL comparisons. No time limit is asserted, so a slow lookup
                     // shows only in how long this row runs.
                     std::vector<FileEntry> files;
                     std::string entries;
                     for (int index = 0; index < 40000; ++index) {
                         const std::string url =
                             "http://cdn.example/game/" + std::to_string(index) + ".zip";
                         files.push_back({"g", url, "h" + std::to_string(index), "i"});
                         // Upper case in the record: matched ignoring case.
                         entries += ResumeRecord::Entry(url, "H" + std::to_string(index), "0");
                     }
                     f.WriteRecord(entries);
                     return files;
                 },
                 nullptr},
        CheckRow{"OneMoreConfiguredFile",
                 [](ResumeRecord& f) {
                     // The two recorded files still match; the third has no entry, which is enough
                     // to refuse the record.
                     auto files = WithPartialFile(f, 4);
                     files.push_back({"g3", "http://cdn.example/game/c.zip", "x", "3"});
                     return files;
                 },
                 "inconsistent information"},
        CheckRow{"OneFewerConfiguredFile",
                 [](ResumeRecord& f) {
                     // The opposite case: the record holds an entry for b.zip that the
                     // configuration no longer names.
                     auto files = WithPartialFile(f, 4);
                     files.pop_back();
                     return files;
                 },
                 "inconsistent information"},
        CheckRow{"OtherHash",
                 [](ResumeRecord& f) {
                     // The first file still matches, so this fails only if the check goes on to
                     // the second one.
                     auto files = WithPartialFile(f, 4);
                     files[1].hash = "dEf3";
                     return files;
                 },
                 "inconsistent information"},
        CheckRow{"OtherOrderAndLetterCase",
                 [](ResumeRecord& f) {
                     // The entries stand in the reverse of the configured order, so files must be
                     // paired by URL and not by position.
                     f.WriteRecord(
                         ResumeRecord::Entry("HTTP://CDN.EXAMPLE/game/b.zip", "DEF2", "0") +
                         ResumeRecord::Entry("http://cdn.example/game/a.zip", "abc1", "4"));
                     f.sandbox.WriteFile("downloads/a.zip", "1234");
                     return TwoFiles();
                 },
                 nullptr},
        CheckRow{"FirstOfTwoEntriesOfAUrlDecides",
                 [](ResumeRecord& f) {
                     // Ignoring case, both entries have the same URL. The first carries the hash
                     // "old" and decides; picking the second, with "AbC1", would wrongly let the
                     // record load.
                     f.WriteRecord(
                         ResumeRecord::Entry("http://cdn.example/game/a.zip", "old", "0") +
                         ResumeRecord::Entry("HTTP://cdn.example/game/A.zip", "AbC1", "0"));
                     auto files = TwoFiles();
                     // Asks for a.zip twice to keep the count at two. With b.zip left in, the
                     // record would be refused for lacking it and the duplicate would prove
                     // nothing.
                     files[1] = files[0];
                     return files;
                 },
                 "inconsistent information"},
        // Bytes that arrived after the record was written (then a kill).
        CheckRow{"PartialFileLonger", [](ResumeRecord& f) { return WithPartialFile(f, 5000); },
                 nullptr},
        CheckRow{"PartialFileOneByteShorter", [](ResumeRecord& f) { return WithPartialFile(f, 3); },
                 "invalid resume file"},
        CheckRow{"PartialFileDeleted",
                 [](ResumeRecord& f) {
                     // The record claims 4 bytes of a.zip but the file is absent. That is
                     // accepted, unlike a file of 3 bytes, because the download can start again
                     // from zero.
                     f.WriteRecord(f.GoodEntries());
                     return TwoFiles();
                 },
                 nullptr},
        CheckRow{"FolderGone",
                 [](ResumeRecord& f) {
                     f.WriteRecord(f.GoodEntries());
                     // This call removes a directory only when it is empty, which holds because
                     // nothing was written into it.
                     std::filesystem::remove(f.folder);
                     return TwoFiles();
                 },
                 "invalid resume file"},
        CheckRow{"FolderReadOnly",
                 [](ResumeRecord& f) {
                     f.WriteRecord(f.GoodEntries());
                     // The folder can still be listed and entered but not written to, and a
                     // download could not continue there.
                     chmod(f.folder.c_str(), 0555);
                     return TwoFiles();
                 },
                 "invalid resume file"},
        CheckRow{"UrlNamesNoFile",
                 [](ResumeRecord& f) {
                     f.WriteRecord(
                         ResumeRecord::Entry("http://cdn.example/game/..", "AbC1", "0") +
                         ResumeRecord::Entry("http://cdn.example/game/b.zip", "dEf2", "0"));
                     auto files = TwoFiles();
                     // Has to equal the recorded URL, or the row would stop at "inconsistent
                     // information" before the file name is looked at. The last part, "..", would
                     // lead out of the download folder.
                     files[0].url = "http://cdn.example/game/..";
                     return files;
                 },
                 "invalid resume file"}),
    [](const testing::TestParamInfo<CheckRow>& info) { return info.param.name; });

TEST_F(ResumeRecord, AFileLongerThanRecordedIsCutBackToTheRecord) {
    const std::vector<FileEntry> files = WithPartialFile(*this, 5000);
    ASSERT_TRUE(CheckResume(record, files).loaded);
    // The check changes the disk: of 5000 bytes, the 4 that the record vouches for remain.
    EXPECT_EQ(test::Sandbox::ReadFile(sandbox.Join("downloads/a.zip")), "xxxx");
}

TEST_F(ResumeRecord, LoadedRecordKeepsFileOrderAndZeroesDeletedFiles) {
    // b.zip comes first here although the configuration names it second. A loaded record keeps its
    // own order, while a fresh one follows the configuration.
    WriteRecord(Entry("http://cdn.example/game/b.zip", "dEf2", "7") +
                Entry("http://cdn.example/game/a.zip", "AbC1", "4"));
    sandbox.WriteFile("downloads/a.zip", "1234");
    ResumerInfo info = CheckResume(record, TwoFiles());
    ASSERT_TRUE(info.loaded);
    ASSERT_EQ(info.GetEntries().size(), 2u);
    EXPECT_EQ(info.GetEntries()[0].url, "http://cdn.example/game/b.zip");
    EXPECT_EQ(info.GetEntries()[0].downloaded_size, 0u);  // b.zip is not on disk
    EXPECT_EQ(info.GetEntries()[1].downloaded_size, 4u);
    EXPECT_EQ(info.GetEntries()[1].file_size, 1000u);
}

struct LoadRow {
    const char* name;
    const char* content;  // nullptr: no file
    const char* error;    // nullptr: loads
};

// Tests LoadResumeFile by itself: it throws where CheckResume logs and falls back to a fresh
// record.
class ResumeLoad : public ResumeRecord, public testing::WithParamInterface<LoadRow> {};

TEST_P(ResumeLoad, FailuresCarryThePrefix) {
    // Null leaves the file absent, while non-null content creates it; this separates the "can't
    // open" error from the XML error.
    if (GetParam().content) {
        sandbox.WriteFile("resumer.xml", GetParam().content);
    }
    try {
        LoadResumeFile(record);
        // Reached only when nothing was thrown, so a row that expects an error fails here.
        EXPECT_EQ(GetParam().error, nullptr);
    } catch (const std::runtime_error& error) {
        // Comes before the text comparison so that an unexpected exception is reported with its
        // message.
        ASSERT_NE(GetParam().error, nullptr) << error.what();
        EXPECT_STREQ(error.what(), GetParam().error);
    }
}

// A document that declares an external entity is refused as a whole, with the same message as
// broken XML. OnlyRoot shows that neither the root's name nor a download_dir is needed to load.
INSTANTIATE_TEST_SUITE_P(
    Files, ResumeLoad,
    testing::Values(LoadRow{"Missing", nullptr, "Erro on load resumer can't open resumer file"},
                    LoadRow{"Empty", "", "Erro on load resumer fail to load resumer xml"},
                    LoadRow{"NotXml", "download_dir=/tmp",
                            "Erro on load resumer fail to load resumer xml"},
                    LoadRow{"WithEntities",
                            "<!DOCTYPE r [<!ENTITY d SYSTEM \"file:///etc/hostname\">]>"
                            "<resume><download_dir>&d;</download_dir></resume>",
                            "Erro on load resumer fail to load resumer xml"},
                    LoadRow{"OnlyRoot", "<anything/>", nullptr}),
    [](const testing::TestParamInfo<LoadRow>& info) { return info.param.name; });

TEST_F(ResumeRecord, ReadsNamesIgnoringCaseAndSizesAsLeadingDigits) {
    // Element names match in any letter case, but attribute names do not: the upper-case URL
    // attribute is ignored and that entry's url stays empty.
    sandbox.WriteFile("resumer.xml",
                      "<r><DOWNLOAD_DIR>/first</DOWNLOAD_DIR><other/>"
                      "<Resume_File url=\"u1\" file_size=\"abc\" downloaded_size=\"12abc\"/>"
                      "<download_dir>/second</download_dir>"
                      "<resume_file URL=\"ignored\" file_size=\" 7\" downloaded_size=\"-1\"/>"
                      "<resume_file file_size=\"18446744073709551615\"/></r>");
    ResumerInfo info = LoadResumeFile(record);
    // Parsing alone does not set the flag; a record counts as loaded once CheckResume has accepted
    // it.
    EXPECT_FALSE(info.loaded);
    EXPECT_EQ(info.GetDownloadDir(), "/second");  // a later one wins
    ASSERT_EQ(info.GetEntries().size(), 3u);
    EXPECT_EQ(info.GetEntries()[0].url, "u1");
    // "abc" has no leading digits and gives 0, "12abc" stops at the letter and gives 12, and the
    // blank in " 7" is skipped.
    EXPECT_EQ(info.GetEntries()[0].file_size, 0u);
    EXPECT_EQ(info.GetEntries()[0].downloaded_size, 12u);
    EXPECT_EQ(info.GetEntries()[0].path, "");
    EXPECT_EQ(info.GetEntries()[1].url, "");
    EXPECT_EQ(info.GetEntries()[1].file_size, 7u);
    EXPECT_EQ(info.GetEntries()[1].downloaded_size, UINT64_MAX);  // strtoull negates "-1"
    EXPECT_EQ(info.GetEntries()[2].file_size, UINT64_MAX);
}

ResumerInfo SampleRecord(const std::string& folder) {
    // No file exists at this path, so the check returns a fresh record holding the two configured
    // files, a short way to build one by hand.
    ResumerInfo info = CheckResume("/nonexistent/resumer.xml", TwoFiles());
    info.SetDownloadDir(folder);
    // Larger than 4294967295, so a size squeezed into 32 bits anywhere on the way would show.
    info.GetEntries()[0].file_size = 5000000000ULL;
    info.GetEntries()[0].downloaded_size = 1234;
    info.GetEntries()[1].file_size = UINT64_MAX;  // written signed, as "%lld"
    // These four characters must be escaped in the attribute, and have to come back unchanged
    // after loading.
    info.GetEntries()[1].group = "<&\">";
    return info;
}

TEST_F(ResumeRecord, SavedFileHasTheExactFormatAndReadsBack) {
    ASSERT_TRUE(SaveResumeFile(SampleRecord("/games/dl"), record));
    // Compared byte for byte, so the attribute order, the one-blank indent per level and the final
    // newline are fixed too.
    EXPECT_EQ(test::Sandbox::ReadFile(record),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<resume>\n"
              " <download_dir>/games/dl</download_dir>\n"
              " <resume_file group=\"g1\" url=\"http://cdn.example/game/a.zip\" hash=\"AbC1\" "
              "id=\"1\" file_size=\"5000000000\" downloaded_size=\"1234\"/>\n"
              " <resume_file group=\"&lt;&amp;&quot;&gt;\" url=\"http://cdn.example/game/b.zip\" "
              "hash=\"dEf2\" id=\"2\" file_size=\"-1\" downloaded_size=\"0\"/>\n"
              "</resume>\n");

    ResumerInfo back = LoadResumeFile(record);
    EXPECT_EQ(back.GetDownloadDir(), "/games/dl");
    ASSERT_EQ(back.GetEntries().size(), 2u);
    EXPECT_EQ(back.GetEntries()[0].file_size, 5000000000ULL);
    EXPECT_EQ(back.GetEntries()[0].downloaded_size, 1234u);
    // The file holds "-1"; reading wraps it back to the largest value, so the signed form loses
    // nothing.
    EXPECT_EQ(back.GetEntries()[1].file_size, UINT64_MAX);
    EXPECT_EQ(back.GetEntries()[1].group, "<&\">");
}

// Segments past the prefix are an optional child: written only when there
// are some, read back as they were, and skipped when malformed.
TEST_F(ResumeRecord, SegmentsPastThePrefixAreWrittenAsAChildAndReadBack) {
    ResumerInfo info = SampleRecord("/games/dl");
    // Add takes a start and an end that is not included, while the file stores an offset and a
    // size: 2000 to 3000 is written as offset 2000, size 1000.
    info.GetEntries()[0].segments.Add(2000, 3000);
    info.GetEntries()[0].segments.Add(5000000, 5000001);
    ASSERT_TRUE(SaveResumeFile(info, record));
    EXPECT_EQ(test::Sandbox::ReadFile(record),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<resume>\n"
              " <download_dir>/games/dl</download_dir>\n"
              " <resume_file group=\"g1\" url=\"http://cdn.example/game/a.zip\" hash=\"AbC1\" "
              "id=\"1\" file_size=\"5000000000\" downloaded_size=\"1234\">\n"
              "  <segments>\n"
              "   <segment offset=\"2000\" size=\"1000\"/>\n"
              "   <segment offset=\"5000000\" size=\"1\"/>\n"
              "  </segments>\n"
              " </resume_file>\n"
              " <resume_file group=\"&lt;&amp;&quot;&gt;\" url=\"http://cdn.example/game/b.zip\" "
              "hash=\"dEf2\" id=\"2\" file_size=\"-1\" downloaded_size=\"0\"/>\n"
              "</resume>\n");
    ResumerInfo back = LoadResumeFile(record);
    EXPECT_EQ(back.GetEntries()[0].segments, info.GetEntries()[0].segments);
    EXPECT_TRUE(back.GetEntries()[1].segments.Empty());

    // Two segments here are usable: 100 to 150 and 140 to 160, which overlap and merge into 100 to
    // 160. The others are skipped for a different element name, an offset that is no number, a
    // missing size, and an end that would overflow 64 bits.
    sandbox.WriteFile("resumer.xml",
                      "<resume><resume_file url=\"u\" downloaded_size=\"10\"><SEGMENTS>"
                      "<segment offset=\"100\" size=\"50\"/><other offset=\"1\" size=\"1\"/>"
                      "<segment offset=\"x\" size=\"5\"/><segment offset=\"300\"/>"
                      "<segment offset=\"18446744073709551615\" size=\"2\"/>"
                      "<segment offset=\"140\" size=\"20\"/></SEGMENTS></resume_file></resume>");
    // Taken by value because the temporary record is destroyed at the end of this statement; a
    // reference into it would dangle.
    const ByteRanges read = LoadResumeFile(record).GetEntries().at(0).segments;
    EXPECT_EQ(read.Ranges(), (std::vector<ByteRanges::Range>{{100, 160}}));
}

// At the check, segments the file does not hold are dropped, one that meets
// the prefix extends it, and the file is cut back after the last one kept.
TEST_F(ResumeRecord, TheCheckKeepsTheSegmentsTheFileHolds) {
    // Ranges are half-open, so {10, 20} covers bytes 10 to 19 and needs a file of at least 20
    // bytes to be held whole.
    struct Row {
        const char* name;
        uint64_t downloaded;
        std::vector<ByteRanges::Range> segments;
        size_t fileSize;
        uint64_t expectedPrefix;
        std::vector<ByteRanges::Range> expectedSegments;
        size_t expectedFileSize;
    };
    // In the third row the file has 25 bytes: 10 to 20 is held, 30 to 40 is not, and the file is
    // cut to 20. In the fifth, the prefix of 4 meets the segment starting at 4 and grows to 12.
    const Row rows[] = {
        {"all held", 4, {{10, 20}, {30, 40}}, 40, 4, {{10, 20}, {30, 40}}, 40},
        {"bytes past the last cut off", 4, {{10, 20}}, 35, 4, {{10, 20}}, 20},
        {"one past the file's end dropped", 4, {{10, 20}, {30, 40}}, 25, 4, {{10, 20}}, 20},
        {"one partly held kept in part", 4, {{10, 20}}, 15, 4, {{10, 15}}, 15},
        {"one meeting the prefix joins it", 4, {{4, 12}, {30, 40}}, 40, 12, {{30, 40}}, 40},
        {"none: cut to the prefix", 4, {}, 30, 4, {}, 4},
    };
    // The rows share one sandbox, so each pass overwrites the record and a.zip left by the one
    // before.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string children;
        for (const auto& range : row.segments) {
            children += "<segment offset=\"" + std::to_string(range.first) + "\" size=\"" +
                        std::to_string(range.end - range.first) + "\"/>";
        }
        // Built by hand because Entry writes an element without children. The b.zip entry is there
        // to make the record agree with the two configured files.
        WriteRecord(
            " <resume_file group=\"g\" url=\"http://cdn.example/game/a.zip\" "
            "hash=\"AbC1\" id=\"i\" file_size=\"1000\" downloaded_size=\"" +
            std::to_string(row.downloaded) + "\"><segments>" + children +
            "</segments></resume_file>\n" + Entry("http://cdn.example/game/b.zip", "dEf2", "0"));
        sandbox.WriteFile("downloads/a.zip", std::string(row.fileSize, 'x'));
        ResumerInfo info = CheckResume(record, TwoFiles());
        // Ends the whole test, not just this row, so later rows go unchecked after a failure here.
        ASSERT_TRUE(info.loaded);
        const ResumeEntry& entry = info.GetEntries()[0];
        EXPECT_EQ(entry.downloaded_size, row.expectedPrefix);
        EXPECT_EQ(entry.segments.Ranges(), row.expectedSegments);
        EXPECT_EQ(test::Sandbox::ReadFile(sandbox.Join("downloads/a.zip")).size(),
                  row.expectedFileSize);
    }
}

TEST_F(ResumeRecord, SavingReplacesTheRecordAndLeavesNoTemporaryFile) {
    sandbox.WriteFile("resumer.xml", "old record");
    ASSERT_TRUE(SaveResumeFile(SampleRecord(folder), record));
    EXPECT_EQ(LoadResumeFile(record).GetDownloadDir(), folder);
    int names = 0;
    for (const auto& item : std::filesystem::directory_iterator(sandbox.Path())) {
        // Counts whatever is in the sandbox besides the download folder; a total of one leaves
        // room for the record alone.
        names += item.path().filename() != "downloads";
    }
    EXPECT_EQ(names, 1);
}

TEST_F(ResumeRecord, FailedSavesLeaveTheOldRecord) {
    // The parent folder does not exist, and saving reports failure instead of creating it.
    EXPECT_FALSE(SaveResumeFile(SampleRecord(folder), sandbox.Join("missing/resumer.xml")));

    sandbox.WriteFile("resumer.xml", "old record");
    // On Linux, replacing a file by renaming needs write permission on its folder, not on the
    // file. The save must therefore heed the record's own mode, or it would overwrite a read-only
    // record.
    chmod(record.c_str(), 0444);
    EXPECT_FALSE(SaveResumeFile(SampleRecord(folder), record));
    EXPECT_EQ(test::Sandbox::ReadFile(record), "old record");
}

// A reader that holds the record open (another copy of the program, a virus
// scanner) sees the old record whole: Linux replaces the name under it;
// Windows refuses to replace an open file, and the save fails cleanly.
TEST_F(ResumeRecord, ASaveWhileTheRecordIsReadLeavesItWhole) {
    sandbox.WriteFile("resumer.xml", "old record");
    std::ifstream reader(record, std::ios::binary);
    ASSERT_TRUE(reader.is_open());
    // Kept for later, since the expected result depends on the platform while the reader's view
    // does not.
    const bool saved = SaveResumeFile(SampleRecord(folder), record);
    // Read after the save through the stream opened before it. Had the save rewritten the file in
    // place, new or cut-off text could appear here.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "old record");
    reader.close();
#ifdef _WIN32
    EXPECT_FALSE(saved);
    EXPECT_EQ(test::Sandbox::ReadFile(record), "old record");
#else
    EXPECT_TRUE(saved);
    EXPECT_EQ(LoadResumeFile(record).GetDownloadDir(), folder);
#endif
    int names = 0;
    for (const auto& item : std::filesystem::directory_iterator(sandbox.Path())) {
        names += item.path().filename() != "downloads";
    }
    EXPECT_EQ(names, 1) << "no temporary file is left";
}

TEST_F(ResumeRecord, SetDownloadDirJoinsTheLastPartOfEachUrl) {
    ResumerInfo info =
        CheckResume("/nonexistent/resumer.xml", {{"g", "http://h/a/b.zip", "", ""},
                                                 {"g", "http://h/dir/", "", ""},
                                                 {"g", "http://h/..", "", ""},
                                                 {"g", "http://h/get?name=x", "", ""}});
    // Starts after CheckResume, which logs its own line about the missing record.
    test::LogCapture log;
    info.SetDownloadDir("/dl");
    EXPECT_EQ(info.GetDownloadDir(), "/dl");
    // The name is what follows the last slash. "dir/" leaves nothing and ".." would leave the
    // folder, so both get an empty path, while a query stays part of the name: "get?name=x".
    EXPECT_EQ(info.GetEntries()[0].path, "/dl/b.zip");
    EXPECT_EQ(info.GetEntries()[1].path, "");
    EXPECT_EQ(info.GetEntries()[2].path, "");
    EXPECT_EQ(info.GetEntries()[3].path, "/dl/get?name=x");
    EXPECT_TRUE(
        log.HasLineEndingWith("[E] No file name inside the download folder for : http://h/.."));
}

TEST_F(ResumeRecord, FindEntryIgnoresCaseAndTakesTheFirst) {
    // The two URLs differ only in letter case, so a lookup that ignores case fits both and the
    // order has to decide.
    ResumerInfo info =
        CheckResume("/nonexistent/resumer.xml",
                    {{"first", "http://h/A.zip", "", ""}, {"second", "http://h/a.zip", "", ""}});
    ASSERT_NE(info.FindEntry("HTTP://H/A.ZIP"), nullptr);
    EXPECT_EQ(info.FindEntry("HTTP://H/A.ZIP")->group, "first");
    EXPECT_EQ(info.FindEntry("http://h/c.zip"), nullptr);
    const ResumerInfo& constant = info;
    // The const overload returns the address of the stored entry, not of a copy, so the pointer
    // must not outlive the record.
    EXPECT_EQ(constant.FindEntry("http://h/a.ZIP"), &info.GetEntries()[0]);
}

}  // namespace
