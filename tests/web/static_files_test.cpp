// The assets the pages load, and every way of asking for a file outside them
// or for one that is not a page's kind.
#include <filesystem>
#include <fstream>

#include "tests/web/web_fixture.h"

namespace velmora::testing {
namespace static_files_test {

namespace fs = std::filesystem;

TEST_F(WebTest, AssetsServeOnlyPageFilesInsideTheirFolder)
{
    const fs::path assets = folder / "assets";
    fs::create_directories(assets / "css");
    std::ofstream(assets / "app.js") << "let x = 1;";
    std::ofstream(assets / "css" / "site.css") << "body {}";
    std::ofstream(assets / "bot_config.json") << "{}";
    std::ofstream(folder / "secret.js") << "outside";
    std::ofstream(folder / "bot_config.json") << "{}";
    fs::create_symlink(folder / "secret.js", assets / "leak.js");
    fs::create_symlink(assets / "app.js", assets / "alias.js");

    struct Case {
        const char* target;
        int status;
    };
    const Case cases[] = {
        {"/assets/app.js", 200},
        {"/assets/css/site.css", 200},
        {"/assets/alias.js", 200},  // a link that stays inside
        {"/assets/../secret.js", 404},
        {"/assets/%2e%2e/secret.js", 404},
        {"/assets/css/..%2f..%2fsecret.js", 404},
        {"/assets/css%2f..%2f..%2fsecret.js", 404},
        {"/assets//etc/hostname", 404},
        {"/assets/%2fetc%2fhostname", 404},
        {"/assets/app.js%00.css", 404},
        {"/assets/leak.js", 404},  // a link leading outside
        {"/assets/bot_config.json", 404},
        {"/assets/..%5csecret.js", 404},
        {"/assets/missing.js", 404},
        {"/assets/css", 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const auto reply = client().get(c.target);
        EXPECT_EQ(reply.status, c.status);
        if (c.status == 404) {
            EXPECT_EQ(reply.body.find("outside"), std::string::npos);
        }
    }
    const auto script = client().get("/assets/app.js");
    EXPECT_EQ(script.body, "let x = 1;");
    EXPECT_EQ(script.content_type, "text/javascript; charset=utf-8");
}

}  // namespace static_files_test
}  // namespace velmora::testing
