/*
 * Checks how a game document turns into a GameConfig and how the client's identity is worked out.
 * The fixture loads a language document first, because window titles, fonts and colours draw on
 * it. A test then loads the sample document or one written into its sandbox and reads the result
 * through the config's getters. Documents that can't be used run as a table, told apart by two
 * messages: one for a document that could not be got, one for a document that was got but not
 * accepted. Throw settings need a second call after Load.
 */
#include "config/game_config.h"

#include <tuple>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <wx/filename.h>
#include <wx/gdicmn.h>
#include <wx/image.h>

#include "config/game_config_loader.h"
#include "crafted_documents.h"
#include "download/curler.h"
#include "platform/system_name.h"
#include "support/log_capture.h"
#include "support/sandbox.h"

namespace {

// TIDEWELL_TEST_DATA must be a string literal, since the path is joined to it by the compiler and
// not at run time.
const wxString kLanguage = TIDEWELL_TEST_DATA "/config/language.xml";
const wxString kGame = TIDEWELL_TEST_DATA "/config/game.xml";

// Each test has its own language object and its own sandbox, so files of the same name in two
// tests don't meet.
class GameConfigFixture : public testing::Test {
  protected:
    void SetUp() override { MultiLangLoader::Load(kLanguage, language, "en_US"); }

    // Runs Load alone, so the throw settings stay at their defaults; tests that need them build
    // the loader themselves. A std::runtime_error from Load passes through to the caller.
    GameConfig LoadFile(const wxString& path) {
        GameConfig config;
        GameConfigLoader(path, config).Load(language);
        return config;
    }

    MultiLang language;
    test::Sandbox sandbox;
};

TEST_F(GameConfigFixture, ListsGrowInDocumentOrderAndLaterSingleValuesWin) {
    GameConfig config = LoadFile(kGame);
    // The patch is a single value, so a later element replaces an earlier one, while files,
    // actions and seeds are appended in document order.
    EXPECT_EQ(config.GetPatch().version, "1.0");
    EXPECT_EQ(config.GetPatch().url, "http://example.invalid/new");
    EXPECT_EQ(config.GetPatch().hash, "new");

    // ASSERT and not EXPECT: the test must stop here if the list is short, or the indexing below
    // would run past its end.
    ASSERT_EQ(config.GetFiles().size(), 3u);
    EXPECT_EQ(config.GetFiles()[0].url, "http://example.invalid/a.zip");
    EXPECT_EQ(config.GetFiles()[0].group, "g1");
    EXPECT_EQ(config.GetFiles()[0].hash, "10");
    EXPECT_EQ(config.GetFiles()[0].id, "1");
    EXPECT_EQ(config.GetFiles()[1].url, "");        // spelled URL
    EXPECT_EQ(config.GetFiles()[2].group, " g3 ");  // stored as written

    ASSERT_EQ(config.GetActions().size(), 7u);
    // The type keeps its trailing space in storage, as the group above keeps its blanks.
    EXPECT_EQ(config.GetActions()[1].type, "uncompress ");
    ASSERT_EQ(config.GetSeeds().size(), 2u);
    EXPECT_EQ(config.GetSeeds()[0].type, "custom");
    EXPECT_EQ(config.GetSeeds()[1].url, "http://example.invalid/poststart");
}

TEST_F(GameConfigFixture, WindowTextsAreSubstitutedAndReadAsFontAndColour) {
    GameConfig config = LoadFile(kGame);
    const Window& window = config.GetWindow();
    EXPECT_EQ(window.id, "main");
    // The title contains the language document's text for its placeholder. Control texts behave
    // differently and keep their placeholders, as the next test shows.
    EXPECT_EQ(window.title, "Title v1");
    EXPECT_EQ(window.font.GetFaceName(), "Monospace");
    EXPECT_EQ(window.font.GetPointSize(), 9);
    EXPECT_EQ(window.colour, wxColour(0, 255, 0));
}

TEST_F(GameConfigFixture, ControlsAreTrimmedSubstitutedAndFoundIgnoringCase) {
    GameConfig config = LoadFile(kGame);
    const Window& window = config.GetWindow();
    ASSERT_EQ(window.controls.size(), 4u);

    const CtrlEntry* resume = window.FindCtrl("RESUMER_NAME");
    ASSERT_NE(resume, nullptr);
    // Comparing addresses shows that FindCtrl returns a pointer into the window's own list and not
    // a copy, so the pointer is good only while the config lives and the list is unchanged.
    EXPECT_EQ(resume, &window.controls[0]);  // the first of two
    EXPECT_EQ(resume->id, "resumer_name");
    EXPECT_EQ(resume->text, "Resume ${S_TITLE}");  // text is not substituted
    EXPECT_EQ(resume->font.GetFaceName(), "Monospace");
    EXPECT_EQ(resume->font.GetPointSize(), 7);
    EXPECT_EQ(resume->colour, wxColour(0, 0, 255));
    EXPECT_FALSE(resume->image.IsOk());

    // Invalid control font and colour keep the normal GUI font and black, not
    // the language document's defaults.
    const CtrlEntry* bad = window.FindCtrl("bad");
    // Stops the test before the pointer is used, since FindCtrl returns null for an id it does not
    // find.
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->font, *wxNORMAL_FONT);
    EXPECT_EQ(bad->colour, wxColour(0, 0, 0));

    const CtrlEntry* link = window.FindCtrl("Link");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->href, "http://example.invalid/forum");
    EXPECT_EQ(link->text, "<i>${S_TITLE}</i>");
    EXPECT_FALSE(link->image.IsOk());  // a blank img is not fetched

    EXPECT_EQ(window.FindCtrl("not-a-ctrl"), nullptr);
    // Only case is ignored in the name looked up. Its blanks count, although the ids in the
    // document are trimmed.
    EXPECT_EQ(window.FindCtrl(" resumer_name"), nullptr);
}

// Four ways to have no usable style: empty texts, an unknown family with a five-digit colour,
// placeholders that the language does not define, and no attributes.
TEST_F(GameConfigFixture, InvalidWindowFontAndColourTakeTheLanguageDefaults) {
    for (const char* attributes :
         {R"(font="" color="")", R"(font="NoSuchFamilyAtAll 9" color="#12345")",
          R"(font="${S_MISSING}" color="${S_MISSING}")", ""}) {
        SCOPED_TRACE(attributes);
        const std::string document = std::string("<game><window ") + attributes + "/></game>";
        GameConfig config = LoadFile(sandbox.WriteFile("game.xml", document));
        EXPECT_EQ(config.GetWindow().font, language.GetDefaultFont());
        // Checking the face by name shows that the default really came from the language document;
        // comparing with GetDefaultFont alone would also pass if both were some fallback.
        EXPECT_EQ(config.GetWindow().font.GetFaceName(), "Serif");
        EXPECT_EQ(config.GetWindow().colour, wxColour(0x10, 0x20, 0x30));
    }
}

// A control is used because a colour that fails to parse leaves it black. No row expects black, so
// a text that was not understood can't pass by chance. For "#FF8000" the pairs FF, 80 and 00 give
// 255, 128 and 0.
TEST_F(GameConfigFixture, ColourTextsOfTheToolkitParser) {
    struct Row {
        const char* text;
        wxColour colour;
    };
    for (const Row& row :
         {Row{"#FF8000", wxColour(255, 128, 0)}, Row{"red", wxColour(255, 0, 0)},
          Row{"RGB(1,2,3)", wxColour(1, 2, 3)}, Row{"rgb(10, 20, 30)", wxColour(10, 20, 30)}}) {
        SCOPED_TRACE(row.text);
        const std::string document = std::string("<game><window><ctrl id=\"c\" color=\"") +
                                     row.text + "\"/></window></game>";
        GameConfig config = LoadFile(sandbox.WriteFile("game.xml", document));
        EXPECT_EQ(config.GetWindow().FindCtrl("c")->colour, row.colour);
    }
}

TEST_F(GameConfigFixture, TargetsOfEachTypeStayInsideTheFolder) {
    GameConfig config = LoadFile(kGame);
    // The capture has to exist before the target calls, because the skipped targets are logged
    // while the lists are being built and not during Load.
    test::LogCapture log;
    EXPECT_EQ(config.UncompressTargets("/games/dl"),
              (std::vector<wxString>{"/games/dl/a.zip", "/games/dl/Data/c.zip"}));
    // The folder is given with a trailing slash here and without one above; both must give paths
    // with a single separator.
    EXPECT_EQ(config.ExecuteTargets("/games/dl/"),
              (std::vector<wxString>{"/games/dl/Game/run.sh"}));
    EXPECT_TRUE(log.HasLineEndingWith(
        "[E] Skipped uncompress target outside the download folder : ../escape.zip"));
    EXPECT_TRUE(
        log.HasLineEndingWith("[E] Skipped execute target outside the download folder : /bin/sh"));
    // "Game/../.." enters one folder and climbs two, so it ends one level above the download
    // folder although it starts inside it.
    EXPECT_TRUE(log.HasLineEndingWith(
        "[E] Skipped execute target outside the download folder : Game/../.."));
}

// An action without an os applies to every system, and the os is compared without regard to case.
// A leading blank is not trimmed, so " linux" matches no system and spaced.sh is left out even on
// Linux.
TEST_F(GameConfigFixture, ActionsForAnotherSystemAreLeftOut) {
    const std::string document =
        "<game><actions>"
        "<action type=\"execute\" target=\"all.sh\"/>"
        "<action type=\"execute\" os=\"linux\" target=\"linux.sh\"/>"
        "<action type=\"execute\" os=\"WINDOWS\" target=\"windows.exe\"/>"
        "<action type=\"execute\" os=\"macos\" target=\"macos.app\"/>"
        "<action type=\"execute\" os=\" linux\" target=\"spaced.sh\"/>"
        "<action type=\"uncompress\" os=\"macos\" target=\"macos.zip\"/>"
        "</actions></game>";
    GameConfig config = LoadFile(sandbox.WriteFile("game.xml", document));
    std::vector<wxString> names;
    for (const wxString& target : config.ExecuteTargets(sandbox.Path())) {
        // Only file names are compared, because the sandbox folder in front of them is not a fixed
        // text.
        names.push_back(wxFileName(target).GetFullName());
    }
    // The test takes a system that is not Linux to be Windows; a further system would need its own
    // row and its own expected name.
    const wxString own = wxString(SystemName()) == "linux" ? "linux.sh" : "windows.exe";
    EXPECT_EQ(names, (std::vector<wxString>{"all.sh", own}));
    EXPECT_TRUE(config.UncompressTargets(sandbox.Path()).empty());
    // True because the document has programs marked for another system than this one, whichever of
    // the two it runs on.
    EXPECT_TRUE(config.HasOtherSystemsPrograms());

    // With the sole program marked for the running system, nothing belongs to another one and the
    // answer turns to false.
    GameConfig mine = LoadFile(sandbox.WriteFile(
        "mine.xml", "<game><actions><action type=\"execute\" os=\"" + std::string(SystemName()) +
                        "\" target=\"a\"/></actions></game>"));
    EXPECT_FALSE(mine.HasOtherSystemsPrograms());
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct BadConfigRow {
    const char* name;
    std::string content;
    const char* error;
};

// Joins the fixture with the table parameter, so each row has a loaded language and a sandbox of
// its own.
class BadGameConfig : public GameConfigFixture, public testing::WithParamInterface<BadConfigRow> {};

// The content is written to a file and loaded from there, so the bytes that are not UTF-8 take the
// same path as a publisher's document. The message is compared in full, not in part.
TEST_P(BadGameConfig, RaisesTheDocumentError) {
    const wxString path = sandbox.WriteFile("game.xml", GetParam().content);
    GameConfig config;
    try {
        GameConfigLoader(path, config).Load(language);
        FAIL() << "no error raised";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), GetParam().error);
    }
}

// Raised when there is no document to parse: missing, too long, or without any bytes.
const char* const kGet = "Fail to get game configuration information.";
// Raised when the bytes were read but can't be taken as a document.
const char* const kLoad = "Fail to load game configuration information.";

// An existing file of no bytes counts as not got. The internal entities would expand to just 150
// characters (10 for a, 50 for b, three times b), so they are refused even when the result is
// small. The nested document has 150,000 times 13 bytes, about 2 MB; that is less than the
// document of over 12 MB which loads in the next test, so its depth and not its length is what
// fails.
INSTANTIATE_TEST_SUITE_P(
    Documents, BadGameConfig,
    testing::Values(
        BadConfigRow{"Empty", "", kGet}, BadConfigRow{"NotXml", "{\"files\": []}", kLoad},
        BadConfigRow{"Truncated", "<game><files><file url=\"http://h/a.zip\"", kLoad},
        BadConfigRow{"NotUtf8", "<game><patch version=\"\xFF\xFE\"/></game>", kLoad},
        BadConfigRow{"ExternalEntity",
                     "<!DOCTYPE g [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
                     "<game><patch version=\"&x;\"/></game>",
                     kLoad},
        BadConfigRow{"InternalEntities",
                     "<!DOCTYPE g [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
                     "<game><patch version=\"&b;&b;&b;\"/></game>",
                     kLoad},
        BadConfigRow{"NestedTooDeeply", test::Nested("game", test::kCrashingDepth), kLoad}),
    [](const testing::TestParamInfo<BadConfigRow>& info) { return info.param.name; });

// Long values in linear time, within the longest document.
TEST_F(GameConfigFixture, FourMegabyteValuesLoadWhole) {
    const std::string title(4u << 20, 't');
    std::string text;
    // The loop adds whole lines of 23 characters, so it stops at the first multiple of 23 that
    // reaches 4,194,304, which is 4,194,326. The check below therefore compares with text.size()
    // and not with the round number.
    while (text.size() < 4u << 20) {
        text += "a line of control text\n";
    }
    GameConfig config = LoadFile(
        sandbox.WriteFile("game.xml", "<game><window title=\"" + title + "\"><ctrl id=\"c\">" +
                                          text + "</ctrl></window><files><file url=\"http://h/" +
                                          title + "\"/></files></game>"));
    EXPECT_EQ(config.GetWindow().title.length(), title.size());
    ASSERT_EQ(config.GetWindow().controls.size(), 1u);
    // The full length includes the line breaks and the last one too, so control text is neither
    // trimmed nor folded.
    EXPECT_EQ(config.GetWindow().controls[0].text.length(), text.size());
    ASSERT_EQ(config.GetFiles().size(), 1u);
    EXPECT_EQ(config.GetFiles()[0].url.length(), title.size() + 9);
}

// The fixed parts take 14 characters: 7 for the element, 4 to open the comment and 3 to close it.
// With kLongestDocument - 13 blanks the file has one byte more than the limit. It would parse, so
// the message for a document that could not be got shows that the length alone refused it.
TEST_F(GameConfigFixture, MissingOrOverlongLocationFailsToGet) {
    // One byte past the longest document: a comment keeps it well-formed.
    const std::string overlong =
        "<game/><!--" + std::string(CURLer::kLongestDocument - 13, ' ') + "-->";
    for (const std::string& path :
         {sandbox.Join("missing.xml"), sandbox.WriteFile("long.xml", overlong)}) {
        GameConfig config;
        try {
            GameConfigLoader(path, config).Load(language);
            FAIL() << "no error raised for " << path;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), kGet);
        }
    }
}

// The root's name is not checked, and an element without attributes still adds an entry whose
// values are empty.
TEST_F(GameConfigFixture, MissingAttributesAndElementsAreEmpty) {
    GameConfig config = LoadFile(
        sandbox.WriteFile("game.xml",
                          "<anything><files><file/></files><actions><action/></actions><window>"
                          "<ctrl/></window></anything>"));
    ASSERT_EQ(config.GetFiles().size(), 1u);
    EXPECT_EQ(config.GetFiles()[0].url, "");
    EXPECT_EQ(config.GetPatch().version, "");
    EXPECT_EQ(config.GetManifest().url, "");
    EXPECT_TRUE(config.GetSeeds().empty());
    ASSERT_EQ(config.GetWindow().controls.size(), 1u);
    EXPECT_EQ(config.GetWindow().controls[0].font, *wxNORMAL_FONT);
    EXPECT_EQ(config.GetWindow().title, "");
    // An empty target names no file.
    EXPECT_TRUE(config.UncompressTargets("/dl").empty());
}

TEST_F(GameConfigFixture, TheManifestElementIsStoredAsWrittenAndTheLastWins) {
    GameConfig config = LoadFile(sandbox.WriteFile(
        "game.xml",
        "<game><manifest url=\"http://example.invalid/1/manifest.xml\" sha256=\"old\"/>"
        "<files><file url=\"http://example.invalid/1/g.zip.001\" hash=\"7\"/></files>"
        "<MANIFEST url=\" http://example.invalid/2/manifest.xml\" sha256=\"ab\" size=\"12\"/>"
        "</game>"));
    // The element is matched without regard to case, and its url keeps the leading blank.
    EXPECT_EQ(config.GetManifest().url, " http://example.invalid/2/manifest.xml");
    EXPECT_EQ(config.GetManifest().sha256, "ab");
    EXPECT_EQ(config.GetManifest().size, "12");
    ASSERT_EQ(config.GetFiles().size(), 1u);
    EXPECT_EQ(config.GetFiles()[0].hash, "7");  // still the byte count
}

TEST_F(GameConfigFixture, TheTransferElementNamesMirrorsConnectionsAndALimit) {
    // Without a transfer element there are 16 connections per server, a bytesPerSecond of 0 and no
    // mirrors.
    GameConfig without = LoadFile(sandbox.WriteFile("plain.xml", "<game><files/></game>"));
    EXPECT_TRUE(without.GetTransfer().mirrorBases.empty());
    EXPECT_EQ(without.GetTransfer().segments.perServer, 16);
    EXPECT_EQ(without.GetTransfer().segments.bytesPerSecond, 0u);
    EXPECT_TRUE(without.GetTransfer().MirrorsOf("http://cdn.example/game/a.zip").empty());

    GameConfig config = LoadFile(
        sandbox.WriteFile("game.xml",
                          "<game><Transfer connections=\"6\" bytes_per_second=\"1048576\">"
                          "<mirror base=\"http://eu.example/game/\"/><other base=\"http://x/\"/>"
                          "<MIRROR base=\"http://us.example/files\"/><mirror/></Transfer></game>"));
    const TransferInfo& transfer = config.GetTransfer();
    EXPECT_EQ(transfer.segments.perServer, 6);
    EXPECT_EQ(transfer.segments.bytesPerSecond, 1048576u);
    // A mirror address is the base, a slash if the base lacks one, and the last part of the file's
    // URL; the folder in that URL is not carried over. The <other> element and the mirror without
    // a base add nothing.
    EXPECT_EQ(
        transfer.MirrorsOf("http://cdn.example/game/a.zip"),
        (std::vector<wxString>{"http://eu.example/game/a.zip", "http://us.example/files/a.zip"}));
    // A URL whose last part is ".." names no file, so no mirror address is made from it.
    EXPECT_TRUE(transfer.MirrorsOf("http://cdn.example/game/..").empty());

    // Values out of range or not numbers keep the defaults; a cap past 16 is 16.
    for (const auto& [attributes, perServer, limit] :
         {std::tuple<std::string, int, uint64_t>{"connections=\"0\" bytes_per_second=\"-5\"", 16,
                                                 0},
          {"connections=\"99\" bytes_per_second=\"fast\"", 16, 0},
          {"connections=\"1\"", 1, 0}}) {
        // A rate of -5 has to give 0 and not wrap round to a huge unsigned number. A count of 0
        // gives 16, while 1 is accepted as it stands.
        GameConfig odd =
            LoadFile(sandbox.WriteFile("odd.xml", "<game><transfer " + attributes + "/></game>"));
        EXPECT_EQ(odd.GetTransfer().segments.perServer, perServer) << attributes;
        EXPECT_EQ(odd.GetTransfer().segments.bytesPerSecond, limit) << attributes;
    }
}

TEST_F(GameConfigFixture, DocumentUrlsOtherThanHttpAreNotRead) {
    wxImage image(2, 2);
    ASSERT_TRUE(image.SaveFile(sandbox.Join("pic.png"), wxBITMAP_TYPE_PNG));
    sandbox.WriteFile("interval.json", R"({"Milisecond":999})");
    const std::string document = "<game><seeds><seed type=\"getthrowinterval\" url=\"file://" +
                                 sandbox.Join("interval.json") +
                                 "\"/></seeds><window><ctrl id=\"pic\" img=\"file://" +
                                 sandbox.Join("pic.png") + "\"/></window></game>";
    GameConfig config;
    GameConfigLoader loader(sandbox.WriteFile("game.xml", document), config);
    loader.Load(language);
    loader.LoadThrowSettings();
    EXPECT_FALSE(config.GetWindow().FindCtrl("pic")->image.IsOk());
    EXPECT_EQ(config.GetThrowSettings().Milisecond, 20);
}

// Uses no fixture, as the defaults come from constructing the config and need neither a language
// nor a document.
TEST(GameConfigDefaults, ThrowSettingsBeforeLoading) {
    GameConfig config;
    EXPECT_TRUE(config.GetThrowSettings().Result);
    EXPECT_EQ(config.GetThrowSettings().ResultCode, 1);
    EXPECT_EQ(config.GetThrowSettings().Milisecond, 20);
    EXPECT_TRUE(config.GetWindow().controls.empty());
}

// The sample document has seeds but none for the interval, so LoadThrowSettings must return
// quietly and change nothing.
TEST_F(GameConfigFixture, NoIntervalSeedKeepsTheThrottleDefaults) {
    GameConfig config;
    GameConfigLoader loader(kGame, config);
    loader.Load(language);
    loader.LoadThrowSettings();
    EXPECT_TRUE(config.GetThrowSettings().Result);
    EXPECT_EQ(config.GetThrowSettings().ResultCode, 1);
    EXPECT_EQ(config.GetThrowSettings().Milisecond, 20);
    EXPECT_EQ(config.GetThrowSettings().Description, "");
}

// The rows carry no name, so GoogleTest numbers them.
struct ClientRow {
    const char* languageName;
    int64_t computerId;
    const char* language;
    const char* hardware;
};

class ClientInformation : public testing::TestWithParam<ClientRow> {};

TEST_P(ClientInformation, LanguageAndHardwareFollowTheRule) {
    const ClientRow& row = GetParam();
    // MakeClientInfo gets everything as arguments, which makes the rule testable without asking
    // the machine for its language, model or serial number.
    ClientInfo info =
        GameConfigLoader::MakeClientInfo(row.languageName, row.computerId, "Model X", "SN-1");
    EXPECT_EQ(info.computerId, row.computerId);
    EXPECT_EQ(info.language, row.language);
    EXPECT_EQ(info.hardware, row.hardware);
}

// The language is the part before the underscore in lower case, and an empty name gives "en".
// Hardware is shown as model and serial number from an id of 180000000000000000 on; the id one
// below it and the negative id both give "-".
INSTANTIATE_TEST_SUITE_P(
    Rows, ClientInformation,
    testing::Values(ClientRow{"pt_BR", 5, "pt", "-"}, ClientRow{"KO_KR", 5, "ko", "-"},
                    ClientRow{"ja", 5, "ja", "-"}, ClientRow{"", 5, "en", "-"},
                    ClientRow{"de_DE", 179999999999999999LL, "de", "-"},
                    ClientRow{"de_DE", 180000000000000000LL, "de", "Model X(SN-1)"},
                    ClientRow{"de_DE", -1, "de", "-"}));

// Runs on the real machine, so the test accepts either side of the id limit and checks that the
// hardware text fits the id found. Load is not needed beforehand.
TEST_F(GameConfigFixture, FillClientInfoStoresAnIdentity) {
    GameConfig config;
    GameConfigLoader loader(kGame, config);
    loader.FillClientInfo();
    const ClientInfo& info = config.GetClientInfo();
    EXPECT_FALSE(info.language.empty());
    if (info.computerId < 180000000000000000LL) {
        EXPECT_EQ(info.hardware, "-");
    } else {
        EXPECT_TRUE(info.hardware.EndsWith(")"));
    }
}

}  // namespace
