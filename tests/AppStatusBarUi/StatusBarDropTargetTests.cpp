/*
 * Feeds hand-built drag data to StatusBarDropTarget::gifFiles and compares the paths it returns
 * with an expected list. Each table row goes from URI strings through QUrl into a fresh QMimeData,
 * so no row sees another's URLs. A null pointer and a text-only drag, which the table can't
 * express, follow the loop.
 */
#include "StatusBar/ui/StatusBarDropTarget.hpp"

#include "support/qt/QtTestApplication.hpp"

#include <QList>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace movlark {
namespace MOVLARK_UNITY_ID {

// What a drag on the tray icon brings, as its source wrote text/uri-list, and the files that open.
TEST(StatusBarDropTarget, OnlyLocalGIFFilesOfADragOpenInItsOrder) {
    test::qtApplication();
    struct Row {
        const char* name;
        std::vector<const char*> uris;
        std::vector<std::string> files;
    };
    // The suffix decides, not "gif" somewhere in the name: /tmp/e.gif.png and /tmp/gif both yield
    // nothing. An empty host or localhost counts as local; otherhost does not.
    const Row rows[] = {
        {"two GIFs", {"file:///tmp/a.gif", "file:///tmp/b.gif"}, {"/tmp/a.gif", "/tmp/b.gif"}},
        {"any letter case, an escaped blank", {"file:///tmp/Second%20Take.GIF"}, {"/tmp/Second Take.GIF"}},
        {"mixed: only the GIF",
         {"file:///tmp/notes.txt", "file:///tmp/c.gif", "file:///tmp/d.png"},
         {"/tmp/c.gif"}},
        {"no GIF", {"file:///tmp/d.png", "file:///tmp/e.gif.png", "file:///tmp/gif"}, {}},
        {"a GIF on the web is no file", {"https://example.invalid/a.gif"}, {}},
        {"another host's file", {"file://otherhost/tmp/a.gif"}, {}},
        {"this host named", {"file://localhost/tmp/a.gif"}, {"/tmp/a.gif"}},
        {"no absolute path", {"file:a.gif"}, {}},
        {"nothing", {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QMimeData data;
        QList<QUrl> urls;
        for (const char* uri : row.uris)
            urls.append(QUrl(QString::fromUtf8(uri)));
        data.setUrls(urls);
        std::vector<std::string> files;
        for (const auto& file : StatusBarDropTarget::gifFiles(&data))
            files.push_back(file.string());
        // Comparing whole vectors checks order and count too, so a skipped entry must leave no
        // empty path behind.
        EXPECT_EQ(files, row.files);
    }
    EXPECT_TRUE(StatusBarDropTarget::gifFiles(nullptr).empty());
    QMimeData text;
    // /tmp/a.gif is accepted above as a file URL, so only the missing URL list can make this
    // result empty.
    text.setText("/tmp/a.gif");
    EXPECT_TRUE(StatusBarDropTarget::gifFiles(&text).empty()) << "plain text is no file";
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark
