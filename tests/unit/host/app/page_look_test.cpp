// The palette colours kept for the next start: what a report may carry (its
// text ends up in the served document), the style and window colour made from
// it, and the file that carries it across runs.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "host/app/page_document.h"
#include "host/app/page_look.h"
#include "tests/support/test_files.h"

namespace orvina {
namespace {

using testing::TemporaryFolder;

// A report is accepted when a valid "--bg" is left after filtering; the panel colour alone is
// refused. Other bad entries are dropped one by one without spoiling the report. A "light" that is
// missing or not a boolean, such as "yes", counts as dark.
TEST(PageLook, AReportKeepsOnlyKnownPropertiesWithPlainHexColours) {
    struct Case {
        const char* report;
        bool accepted;
        const char* style;  // when accepted
    };
    // The style follows an order of its own, neither the report's nor the alphabet's: "--ink" sent
    // before "--bg" comes out after it, and "--accent" comes out after "--panel". The letter case
    // of a colour is kept as sent.
    const Case cases[] = {
        {R"({"light":false,"colours":{"--bg":"#141414","--panel":"#282727","--accent":"#ff776d"}})", true,
         "color-scheme:dark;--bg:#141414;--panel:#282727;--accent:#ff776d"},
        {R"({"light":true,"colours":{"--ink":"#171714","--bg":"#F4EEDF"}})", true,
         "color-scheme:light;--bg:#F4EEDF;--ink:#171714"},
        // Unknown names, other colour forms and anything that could leave the attribute are dropped.
        {R"({"colours":{"--bg":"#101525","--evil":"#000000","--panel":"red","--ink":"#fff",)"
         R"("--sub":"#000000;x:y","--accent":"#12345\""}})",
         true, "color-scheme:dark;--bg:#101525"},
        {R"({"light":"yes","colours":{"--bg":"#0b2023"}})", true, "color-scheme:dark;--bg:#0b2023"},
        {R"({"light":true,"colours":{"--panel":"#282727"}})", false, ""},
        {R"({"colours":{"--bg":"\"><script>"}})", false, ""},
        {R"({"colours":["--bg","#141414"]})", false, ""},
        {R"(["--bg"])", false, ""},
        {R"({"colours":{"--bg":"#141414")", false, ""},
        {"", false, ""},
    };
    // The style is compared for accepted reports alone, since a refused one has no value to read.
    for (const Case& c : cases) {
        auto look = parsePageLook(c.report);
        ASSERT_EQ(look.ok(), c.accepted) << c.report;
        if (look.ok()) {
            EXPECT_EQ(pageLookStyle(look.value()), c.style) << c.report;
        }
    }
}

TEST(PageLook, TheBackgroundPropertyGivesTheWindowColour) {
    // "--panel" stands first here, so a lookup that took the first colour instead of the one named
    // "--bg" would give white.
    auto look = parsePageLook(R"({"colours":{"--panel":"#ffffff","--bg":"#0B2023"}})");
    ASSERT_TRUE(look.ok());
    auto rgb = pageLookBackground(look.value());
    ASSERT_TRUE(rgb.has_value());
    EXPECT_EQ((*rgb)[0], 0x0b);
    EXPECT_EQ((*rgb)[1], 0x20);
    EXPECT_EQ((*rgb)[2], 0x23);
    // A look without colours has no window colour, and its style is wholly empty, without even the
    // colour scheme, so the document falls back to its own defaults.
    EXPECT_FALSE(pageLookBackground(PageLook{}).has_value());
    EXPECT_EQ(pageLookStyle(PageLook{}), "");
}

TEST(PageLook, AReportedLookIsThereAtTheNextStart) {
    TemporaryFolder folder;
    // Nothing in the test creates the two folders in this path, so saving the report has to create
    // them.
    std::string path = folder.file("state/orvina/look.json");
    {
        // The inner block ends this object's life before the next one is made, so what the second
        // one knows can come from the file alone.
        SavedPageLook fresh(path);
        EXPECT_TRUE(fresh.current().colours.empty());
        auto saved = fresh.report(R"({"light":true,"colours":{"--bg":"#f4eedf","--ink":"#171714"}})");
        ASSERT_TRUE(saved.ok()) << saved.error().message;
        // A refused report leaves the look in force.
        EXPECT_FALSE(fresh.report(R"({"colours":{"--bg":"white"}})").ok());
        EXPECT_EQ(pageLookStyle(fresh.current()), "color-scheme:light;--bg:#f4eedf;--ink:#171714");
    }
    // Stands for the next start of the app: the look is read while the object is constructed,
    // before any report.
    SavedPageLook next(path);
    EXPECT_EQ(pageLookStyle(next.current()), "color-scheme:light;--bg:#f4eedf;--ink:#171714");

    // The same look again is not written again: the page reports it at every start.
    std::filesystem::remove(path);
    // With the file removed, a write would show itself by bringing it back. The equal report
    // succeeds and leaves the folder empty; the different one below must write.
    ASSERT_TRUE(next.report(R"({"light":true,"colours":{"--bg":"#f4eedf","--ink":"#171714"}})").ok());
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_TRUE(next.report(R"({"light":false,"colours":{"--bg":"#141414"}})").ok());
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(PageLook, ADamagedFileGivesTheDefaultLook) {
    TemporaryFolder folder;
    // The second text is valid JSON with a colour too short to accept: what is read from the file
    // is checked like a report, not merely parsed. Each text replaces the one before it.
    for (const char* text : {"{", R"({"colours":{"--bg":"#12"}})", "[1,2]", ""}) {
        testing::writeFile(folder.file("look.json"), text);
        EXPECT_TRUE(SavedPageLook(folder.file("look.json")).current().colours.empty()) << text;
    }
}

TEST(PageLook, TheDocumentCarriesTheStyleOnItsRootElement) {
    auto look = parsePageLook(R"({"colours":{"--bg":"#201413"}})");
    ASSERT_TRUE(look.ok());
    PageSettings settings{effectiveService({}, {}), "", pageLookStyle(look.value())};
    EXPECT_EQ(renderPageDocument(R"(<html lang="en" style="{{root-style}}">)", settings),
              R"(<html lang="en" style="color-scheme:dark;--bg:#201413">)");
    // parsePageLook would never let this text through, but the renderer escapes the style anyway,
    // so the attribute stays closed whatever rootStyle holds.
    settings.rootStyle = "\"><b>";
    EXPECT_EQ(renderPageDocument(R"(<html style="{{root-style}}">)", settings), R"(<html style="&quot;&gt;&lt;b&gt;">)");
}

}  // namespace
}  // namespace orvina
