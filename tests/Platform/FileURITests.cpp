#include "Platform/Workspace.hpp"

#include <gtest/gtest.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

// The URI handed to file managers, share targets and the clipboard: every byte outside ASCII
// letters, digits, "-._~" and "/" is percent-encoded, whatever the locale says a letter is.
TEST(FileURI, EncodesEveryByteOutsideTheUnreservedSet) {
    struct Row {
        const char* name;
        std::string path;
        std::string expected;
    };
    const Row rows[] = {
        {"plain", "/home/demo/clip_1.gif", "file:///home/demo/clip_1.gif"},
        {"unreserved marks", "/a-b.c_d~e", "file:///a-b.c_d~e"},
        {"space and percent", "/tmp/my rec%.gif", "file:///tmp/my%20rec%25.gif"},
        {"reserved characters", "/x?y#z&=+;:@", "file:///x%3Fy%23z%26%3D%2B%3B%3A%40"},
        {"UTF-8 bytes, upper-case hex", "/caf\xC3\xA9", "file:///caf%C3%A9"},
        {"a byte that is no UTF-8", "/\xFF", "file:///%FF"},
        {"control characters", std::string("/a\nb\0c", 6), "file:///a%0Ab%00c"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Workspace::fileURI(row.path), row.expected);
    }
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark
