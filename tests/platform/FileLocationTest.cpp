// Where the program keeps its files: a table over real folders in a temporary tree,
// and the preparation of the chosen folder (missing folders, the first-run template).
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileLocation.h"
#include "tests/support/UnprivilegedText.h"
#include "tests/support/TempDir.h"

namespace tepora::testing {
namespace {

namespace fs = std::filesystem;

// ChooseFileLocation as a user who is not root (root may write into any folder).
TFileLocation ChooseAsNormalUser(const TFileLocationInput& input)
{
    // The helper hands back a string, so the result travels as three lines: the kind as a number,
    // the folder, the base path. The parsing below relies on exactly this order.
    const std::string text = RunUnprivilegedText([&] {
        const TFileLocation l = ChooseFileLocation(input);
        return std::to_string(static_cast<int>(l.kind)) + "\n" + l.folder + "\n" + l.basePath;
    });
    TFileLocation l;
    const size_t first = text.find('\n');
    const size_t second = text.find('\n', first + 1);
    // With fewer than two line breaks there is no complete answer. Returning here keeps std::stoi
    // from throwing on an empty text, and the comparisons in the calling test then report the
    // failure.
    if (first == std::string::npos || second == std::string::npos)
        return l;
    l.kind = static_cast<TFileFolderKind>(std::stoi(text.substr(0, first)));
    l.folder = text.substr(first + 1, second - first - 1);
    // The base path is everything after the second line break, so it needs no closing one.
    l.basePath = text.substr(second + 1);
    return l;
}

const char* KindName(TFileFolderKind kind)
{
    switch (kind) {
    case TFileFolderKind::Explicit: return "Explicit";
    case TFileFolderKind::Installed: return "Installed";
    case TFileFolderKind::BesideProgram: return "BesideProgram";
    case TFileFolderKind::Fallback: return "Fallback";
    }
    // Reached when the value matches no enumerator, which is possible because ChooseAsNormalUser
    // casts a plain number to the kind.
    return "?";
}

TEST(FileLocationTest, Table)
{
    struct Case {
        const char* what;
        const char* exeFolder;   // below the temporary folder
        bool shareTepora;        // <exeFolder>/../share/tepora exists
        fs::perms exeFolderMode; // of exeFolder
        const char* dir;         // --dir below the temporary folder, or nullptr
        const char* xdg;         // $XDG_DATA_HOME: "abs" (temp/xdg), "rel", or ""
        TFileFolderKind kind;
        const char* folder; // expected, below the temporary folder
    };
    const fs::perms rwx = fs::perms::all;
    // Mode 0555: everybody may enter and list the folder, nobody but root may create files in it.
    const fs::perms rx = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                         fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    // The first two rows each meet half of the installed rule: build/bin has no share/tepora next
    // to it, and lab has one but is not called bin. The usr/bin rows meet both halves, and there
    // even a writable program folder is passed over.
    const std::vector<Case> cases = {
        {"build tree: beside the program", "build/bin", false, rwx, nullptr, "abs", TFileFolderKind::BesideProgram,
         "build/bin"},
        {"a folder named otherwise: beside the program", "lab", true, rwx, nullptr, "abs",
         TFileFolderKind::BesideProgram, "lab"},
        {"installed: the data folder, though bin is writable", "usr/bin", true, rwx, nullptr, "abs",
         TFileFolderKind::Installed, "xdg/tepora"},
        {"installed, no XDG_DATA_HOME: below home", "usr/bin", true, rwx, nullptr, "",
         TFileFolderKind::Installed, "home/.local/share/tepora"},
        {"installed, relative XDG_DATA_HOME is ignored", "usr/bin", true, rwx, nullptr, "rel",
         TFileFolderKind::Installed, "home/.local/share/tepora"},
        {"read-only folder: the data folder", "ro", false, rx, nullptr, "abs", TFileFolderKind::Fallback,
         "xdg/tepora"},
        {"--dir beats a read-only folder", "ro", false, rx, "chosen", "abs", TFileFolderKind::Explicit, "chosen"},
        {"--dir beats the installed rule", "usr/bin", true, rwx, "chosen/deeper", "abs",
         TFileFolderKind::Explicit, "chosen/deeper"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new tree for each row, so that a share/tepora folder or a changed mode cannot affect
        // the next one.
        TempDir tmp;
        fs::permissions(tmp.Path(), rwx); // the normal user must reach into it
        const fs::path exeFolder = tmp.Path() / c.exeFolder;
        fs::create_directories(exeFolder);
        if (c.shareTepora)
            fs::create_directories(exeFolder.parent_path() / "share/tepora");
        // The file has to exist before the mode is set: in a 0555 folder a normal user could no
        // longer create it.
        WriteFileBytes((exeFolder / "tepora").string(), "");
        fs::permissions(exeFolder, c.exeFolderMode);

        TFileLocationInput input;
        input.executablePath = (exeFolder / "tepora").string();
        input.home = tmp.File("home");
        // "rel" becomes the relative path "xdg" and "" stays empty; both are expected to end in
        // home/.local/share/tepora.
        input.xdgDataHome = std::string(c.xdg) == "abs" ? tmp.File("xdg") : std::string(c.xdg) == "rel" ? "xdg" : "";
        if (c.dir)
            input.explicitDir = tmp.File(c.dir);

        const TFileLocation l = ChooseAsNormalUser(input);
        EXPECT_STREQ(KindName(l.kind), KindName(c.kind));
        // The test creates none of the xdg, home or chosen folders, so the choice must not depend
        // on the target existing. Making it is the job of PrepareFileFolder.
        EXPECT_EQ(l.folder, tmp.File(c.folder));
        EXPECT_EQ(l.basePath, tmp.File(c.folder) + "/tepora");
        // Deleting the file inside needs write permission on its folder, so the mode is put back
        // before tmp goes away.
        fs::permissions(exeFolder, rwx);
    }
}

TEST(FileLocationTest, FilesAreNamedAfterTheExecutable)
{
    EXPECT_EQ(FileBesideExecutable("/opt/lab/tepora", "Ini"), "/opt/lab/tepora.Ini");
    EXPECT_EQ(FileBesideExecutable("/opt/lab/Monitor.exe", "Msg"), "/opt/lab/Monitor.Msg");
    // The dot in the folder name v1.2 is not taken for the start of an extension; just the last
    // path component counts.
    EXPECT_EQ(FileBesideExecutable("/opt/v1.2/tepora", "Dbg"), "/opt/v1.2/tepora.Dbg");

    TFileLocationInput input;
    input.executablePath = "/nowhere/Monitor.exe";
    // The trailing slash must not be doubled in the result, and the file name still comes from the
    // executable: /var/lab/ and Monitor.exe give /var/lab/Monitor.Ini.
    input.explicitDir = "/var/lab/";
    EXPECT_EQ(FileBesideExecutable(ChooseFileLocation(input).basePath, "Ini"), "/var/lab/Monitor.Ini");
}

TEST(FileLocationTest, PreparingMakesTheFoldersAndCopiesTheTemplateOnce)
{
    TempDir tmp;
    // Two levels are missing here, data and tepora below it, so one call has to create both.
    const std::string folder = tmp.File("data/tepora");
    const std::string ini = folder + "/tepora.Ini";
    const std::string templ = tmp.File("template.Ini");
    WriteFileBytes(templ, "[RS232]\r\nPort=3, 9600, n, 8, 1\r\n");
    std::string error;

    ASSERT_TRUE(PrepareFileFolder(folder, ini, templ, error)) << error;
    EXPECT_EQ(ReadFileBytes(ini), ReadFileBytes(templ));
    // Mode 0700 is expected on the parent created along the way as well as on the last folder.
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(tmp.File("data")).permissions(), fs::perms::owner_all);

    // An existing settings file is the user's own: the template does not replace it.
    WriteFileBytes(ini, "[General]\r\nVersion=V1.4.0\r\n");
    ASSERT_TRUE(PrepareFileFolder(folder, ini, templ, error)) << error;
    EXPECT_EQ(ReadFileBytes(ini), "[General]\r\nVersion=V1.4.0\r\n");

    // Without a template the settings file is left to the program to create.
    const std::string other = tmp.File("other");
    ASSERT_TRUE(PrepareFileFolder(other, other + "/tepora.Ini", tmp.File("no-such-template"), error)) << error;
    EXPECT_TRUE(fs::is_directory(other));
    EXPECT_FALSE(fs::exists(other + "/tepora.Ini"));
}

TEST(FileLocationTest, AFolderThatCannotBeMadeIsReported)
{
    TempDir tmp;
    // A regular file where a parent folder is needed makes creation fail for root too, so this
    // test needs no unprivileged helper.
    WriteFileBytes(tmp.File("file"), "");
    std::string error;
    EXPECT_FALSE(PrepareFileFolder(tmp.File("file/tepora"), tmp.File("file/tepora/tepora.Ini"), "", error));
    EXPECT_NE(error.find(tmp.File("file/tepora")), std::string::npos) << error;
    EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
}

} // namespace
} // namespace tepora::testing
