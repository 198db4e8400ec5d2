/*
 * Checks what LanguageText and GameConfigText write by loading it with the program's own loaders
 * rather than by looking at the markup. Each text goes into a sandbox file, passes through
 * MultiLangLoader or GameConfigLoader, and the object that comes out is questioned. The language
 * has to be loaded before the configuration, because the configuration loader takes the texts as
 * an argument. The demo document is the exception: it is compared directly with fresh output.
 */
#include "tools/pack/publish_documents.h"

#include <gtest/gtest.h>

#include <string>

#include "config/game_config.h"
#include "config/game_config_loader.h"
#include "config/multi_lang.h"
#include "support/sandbox.h"

namespace {

// The keys the downloader and the written window look up.
const char* const kKeys[] = {"S_TITLE",
                             "S_RESUME",
                             "S_CANNOT_MKDIR",
                             "S_CANNOT_WRITEDIR",
                             "S_CANNOT_REMOVE",
                             "S_ARE_YOU_SURE_MESSAGE",
                             "S_ARE_YOU_SURE_MESSAGE_YES",
                             "S_UNCOMPRESSING",
                             "E_INIT",
                             "E_RERUN",
                             "E_UNEXPECTED",
                             "E_DOWNLOAD",
                             "E_DISKFULL",
                             "E_UNCOMPRESS",
                             "S_NO_PROGRAM",
                             "S_WAITING",
                             "S_DOWNLOAD",
                             "S_RESUME_BUTTON",
                             "S_PAUSE",
                             "S_CHANGE_FOLDER",
                             "S_FORUM",
                             "S_REGISTER"};

MultiLang LoadLanguage(const std::string& path, const char* systemLanguage) {
    MultiLang language;
    MultiLangLoader::Load(wxString::FromUTF8(path), language, systemLanguage);
    return language;
}

TEST(PackDocuments, TheLanguageDocumentHasEveryTextInAllNineLanguages) {
    test::Sandbox box;
    // The title holds a non-ASCII letter, an ampersand and angle brackets, so it survives the
    // round trip to the S_TITLE check only if it is escaped on writing and read back as UTF-8.
    const std::string path = box.WriteFile("language.xml", LanguageText("Ωmega & <Sons>"));
    const MultiLang english = LoadLanguage(path, "en_GB");
    struct Row {
        const char* systemLanguage;
        int number;
    };
    const Row rows[] = {{"en_US", 0}, {"pt_BR", 1}, {"es_ES", 2}, {"pl_PL", 3}, {"fr_FR", 4},
                        {"de_DE", 5}, {"tr_TR", 6}, {"it_IT", 7}, {"ko_KR", 8}};
    for (const Row& row : rows) {
        const MultiLang language = LoadLanguage(path, row.systemLanguage);
        EXPECT_EQ(language.GetLanguageNumber(), row.number);
        for (const char* key : kKeys) {
            // A result starting with "${" is taken as a key that was not found, so a text missing
            // from one language is reported with both names.
            EXPECT_FALSE(language.GetText(key).StartsWith("${"))
                << row.systemLanguage << " lacks " << key;
        }
        EXPECT_EQ(language.GetText("S_TITLE"), wxString::FromUTF8("Ωmega & <Sons>"));
        if (row.number != 0) {
            // Texts that read the same in every language do exist ("Forum"),
            // but these must be translated.
            for (const char* key :
                 {"S_RESUME", "E_DISKFULL", "E_UNCOMPRESS", "S_NO_PROGRAM", "S_DOWNLOAD",
                  "S_CHANGE_FOLDER", "S_VERIFY_REPAIR", "E_DAMAGED_DOWNLOAD", "E_UPDATE"}) {
                // Differing from English is the test for being translated, so English itself,
                // number 0, is left out. S_VERIFY_REPAIR, E_DAMAGED_DOWNLOAD and E_UPDATE are not
                // in kKeys and are looked up only here.
                EXPECT_NE(language.GetText(key), english.GetText(key))
                    << row.systemLanguage << " " << key;
            }
        }
    }
}

TEST(PackDocuments, TheDemoLanguageDocumentIsTheOneThePackerWrites) {
    // The comparison is byte for byte, so a change to any text or to the layout needs a
    // regenerated demo file, made with exactly this title.
    EXPECT_EQ(test::Sandbox::ReadFile(TIDEWELL_SOURCE_DIR "/demo/language.xml"),
              LanguageText("Tidewell Demo"))
        << "regenerate demo/language.xml with tidewell-pack";
}

TEST(PackDocuments, TheProgramReadsTheGameConfigurationAsWritten) {
    test::Sandbox box;
    PublishedGame game{"My Game",
                       "My-Game.zip",
                       "https://cdn.example/games",
                       {{"My-Game.zip.001", 1048576, {}}, {"My-Game.zip.002", 17, {}}},
                       "My-Game.zip.001",
                       {{"", "My Game/bin/start.sh"},
                        {"windows", "My Game/bin/start.exe"},
                        {"linux", "My Game/bin/start-linux.sh"}},
                       "https://reports.example/api",
                       {"manifest.xml", Sha256Of("the manifest"), 12}};
    const std::string language = box.WriteFile("language.xml", LanguageText(game.title));
    const std::string path = box.WriteFile("game.xml", GameConfigText(game));
    const MultiLang texts = LoadLanguage(language, "de_DE");
    GameConfig config;
    GameConfigLoader(wxString::FromUTF8(path), config).Load(texts);

    ASSERT_EQ(config.GetFiles().size(), 2u);
    EXPECT_EQ(config.GetFiles()[0].url, "https://cdn.example/games/My-Game.zip.001");
    // For a piece, hash is its size in decimal and not a digest: 1048576 bytes give "1048576".
    // Only the manifest carries a real SHA-256, and its size of 12 is the length of "the
    // manifest".
    EXPECT_EQ(config.GetFiles()[0].hash, "1048576");
    EXPECT_EQ(config.GetFiles()[1].hash, "17");
    EXPECT_EQ(config.GetFiles()[1].group, "My-Game.zip");
    EXPECT_NE(config.GetFiles()[0].id, config.GetFiles()[1].id);
    EXPECT_EQ(config.GetPatch().version, "1.0");
    EXPECT_EQ(config.GetManifest().url, "https://cdn.example/games/manifest.xml");
    EXPECT_EQ(config.GetManifest().sha256, Sha256Hex(Sha256Of("the manifest")));
    EXPECT_EQ(config.GetManifest().size, "12");
    // The two pieces form one archive, so there is a single target, the first piece; the .002
    // piece must not be listed for extraction.
    const std::vector<wxString> archives = config.UncompressTargets("/dl");
    ASSERT_EQ(archives.size(), 1u);
    EXPECT_EQ(archives[0], "/dl/My-Game.zip.001");
    // The Windows program is this system's only on Windows.
    EXPECT_EQ(
        config.ExecuteTargets("/dl"),
        (std::vector<wxString>{"/dl/My Game/bin/start.sh", "/dl/My Game/bin/start-linux.sh"}));
    // One extraction and three programs make four actions. The programs keep their order after the
    // extraction, which puts the Windows one at index 2.
    ASSERT_EQ(config.GetActions().size(), 4u);
    EXPECT_EQ(config.GetActions()[2].os, "windows");
    EXPECT_TRUE(config.HasOtherSystemsPrograms());

    // With five seeds in total and five different types found below, there can be no unexpected or
    // doubled one. The search by type keeps the test independent of their order.
    ASSERT_EQ(config.GetSeeds().size(), 5u);
    for (const char* type :
         {"getthrowinterval", "getseedkey", "poststart", "postseed", "postend"}) {
        bool found = false;
        for (const SeedEntry& seed : config.GetSeeds()) {
            found = found || (seed.type == type &&
                              seed.url == wxString("https://reports.example/api/") + type);
        }
        EXPECT_TRUE(found) << type;
    }
    EXPECT_EQ(config.GetWindow().title, "My Game");
    for (const char* id : {"webview", "download_file", "download_rate", "remaining_time",
                           "progress_text", "download", "resume", "pause", "download_text",
                           "download_select", "forum_link", "register_link", "resumer_name"}) {
        EXPECT_NE(config.GetWindow().FindCtrl(id), nullptr) << id;
    }
    EXPECT_TRUE(config.GetWindow().FindCtrl("webview")->text.Contains("My Game"));

    // The same game without a service, programs or a manifest. The manifest's digest and size stay
    // set, so the empty name alone must be enough to leave its address empty instead of giving the
    // bare base URL.
    game.service.clear();
    game.executes.clear();
    game.manifest.name.clear();
    const std::string bare = box.WriteFile("bare.xml", GameConfigText(game));
    GameConfig plain;
    GameConfigLoader(wxString::FromUTF8(bare), plain).Load(texts);
    EXPECT_TRUE(plain.GetSeeds().empty());
    EXPECT_TRUE(plain.ExecuteTargets("/dl").empty());
    EXPECT_EQ(plain.GetManifest().url, "");
    EXPECT_FALSE(plain.HasOtherSystemsPrograms());
}

}  // namespace
