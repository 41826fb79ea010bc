// The page routes and the template renderer behind them.
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "tests/web/web_fixture.h"
#include "web/page_template.h"

namespace velmora::testing {
namespace pages_test {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(PageTemplate, RendersTheSupportedTags)
{
    // The values hold one of each kind a block must judge: true, false, null, an empty and a
    // filled list, and objects. The markup in `name` tells escaped output from raw.
    const json values = json::parse(R"({
        "name": "<b>A&B</b>", "n": 3, "yes": true, "no": false, "none": null, "empty": [],
        "list": ["x<", "y"], "rows": [{"s": "EURUSD"}, {"s": "GBPUSD"}],
        "colors": {"bg": "#2c3e50", "deep": {"v": 1}}
    })");
    struct Case {
        const char* why;
        const char* text;
        const char* want;
    };
    const Case cases[] = {
        {"plain text passes", "a { b } c", "a { b } c"},
        {"a variable is escaped", "[{{name}}]", "[&lt;b&gt;A&amp;B&lt;/b&gt;]"},
        {"triple braces insert as it is", "{{{name}}}", "<b>A&B</b>"},
        {"ampersand inserts as it is", "{{& name}}", "<b>A&B</b>"},
        {"blanks inside the tag", "{{ n }}", "3"},
        {"a dotted name reaches into objects", "{{colors.bg}}/{{colors.deep.v}}", "#2c3e50/1"},
        {"a missing name is empty", "[{{missing}}][{{colors.missing}}][{{name.x}}]", "[][][]"},
        {"a list repeats its block", "{{#list}}<{{.}}>{{/list}}", "<x&lt;><y>"},
        {"list items are contexts", "{{#rows}}{{s}},{{/rows}}", "EURUSD,GBPUSD,"},
        {"outer names stay visible in a block", "{{#rows}}{{n}}{{/rows}}", "33"},
        {"a true value renders once", "{{#yes}}Y{{/yes}}{{#colors}}{{bg}}{{/colors}}", "Y#2c3e50"},
        {"false, null, empty and missing skip", "{{#no}}1{{/no}}{{#none}}2{{/none}}{{#empty}}3{{/empty}}{{#gone}}4{{/gone}}", ""},
        {"inverted renders on false values only", "{{^empty}}E{{/empty}}{{^no}}N{{/no}}{{^list}}L{{/list}}", "EN"},
        {"comments vanish", "a{{! note }}b", "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Lookup goes from the innermost context outwards: the rows have no `n`, so each of the
        // two finds the outer 3 and the result is 33. Stepping into a string, as in name.x, gives
        // empty text and no error.
        EXPECT_EQ(web::render_template(c.text, values), c.want);
    }
    // An ampersand made by the escaping must not be escaped again, or &lt; would turn into
    // &amp;lt;. Both kinds of quote are covered, so a value can also stand inside an attribute.
    EXPECT_EQ(web::escape_html(R"(<a href="x">'&')"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;");
}

TEST(PageTemplate, RefusesTemplatesItCannotRender)
{
    // In order: a tag never closed, three braces closed by two, a block left open, a block closed
    // under another name, a close with no open, and two tags without a name.
    for (const char* text : {"{{name", "{{{name}}", "{{#a}}open", "{{#a}}x{{/b}}", "{{/a}}", "{{}}", "{{# }}"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(web::render_template(text, json::object()), web::TemplateError);
    }
}

class PagesTest : public WebTest {
protected:
    // The stream is a temporary and closes at the end of its statement, so the text is on disk
    // before the next request. A second call replaces the first text.
    void write_template(const std::string& text)
    {
        fs::create_directories(folder / "templates");
        std::ofstream(folder / "templates" / "bot.html") << text;
    }
};

TEST_F(PagesTest, RootRedirectsToTheDashboard)
{
    const auto reply = client().get("/");
    EXPECT_EQ(reply.status, 307);
    EXPECT_EQ(reply.headers.at("location"), "/bot");
}

TEST_F(PagesTest, EveryBotPathRendersTheTemplateWithItsValues)
{
    // The path is put last, behind a '|', so that the comparison further down can cut it off.
    write_template("{{currency}}|{{colors.bg_color}}|{{colors.stop_button_color}}|"
                   "{{#symbols}}<option>{{.}}</option>{{/symbols}}|{{request.path}}");
    // The second symbol is markup, to show that {{.}} inside a block escapes its item as well.
    engine().AVAILABLE_SYMBOLS.set({"EURUSD", "<img src=x onerror=alert(1)>"});

    const auto page = client().get("/bot");
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
    EXPECT_EQ(page.body, "USD|#2c3e50|#e74c3c|<option>EURUSD</option>"
                         "<option>&lt;img src=x onerror=alert(1)&gt;</option>|/bot");
    const std::string policy = page.headers.at("content-security-policy");
    EXPECT_NE(policy.find("default-src 'self'"), std::string::npos);
    // With 'self' as the default and no unsafe-inline, a browser refuses inline scripts and
    // styles, so the page has to load both from files.
    EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos);

    for (const char* path : {"/bot/", "/bot/positions/detail"}) {
        SCOPED_TRACE(path);
        const auto other = client().get(path);
        EXPECT_EQ(other.status, 200);
        // Everything before the last '|' must be the same on every path; only request.path may
        // differ.
        EXPECT_EQ(other.body.substr(0, other.body.rfind('|')), page.body.substr(0, page.body.rfind('|')));
    }
}

TEST_F(PagesTest, CurrencyFollowsTheAccountAndSymbolsStartEmpty)
{
    write_template("{{currency}}:{{#symbols}}{{.}},{{/symbols}}{{^symbols}}none{{/symbols}}");
    // With no account connected, the page falls back to USD.
    mt5::shutdown();
    engine().AVAILABLE_SYMBOLS.set({});
    EXPECT_EQ(client().get("/bot").body, "USD:none");

    ASSERT_TRUE(mt5::initialize(2001, "Test-EU", "euro-pass"));
    // The same template now gives EUR, so the currency is read for each request and not kept from
    // the first page.
    EXPECT_EQ(client().get("/bot").body, "EUR:none");
}

TEST_F(PagesTest, AMissingOrBrokenTemplate)
{
    // Nothing has been written yet, so the file is absent, and that is a 500. A file that is there
    // but cannot be rendered gives 200 with a fixed text, as checked below.
    const auto missing = client().get("/bot");
    EXPECT_EQ(missing.status, 500);
    EXPECT_EQ(missing.json(), json({{"error", "internal_error"}}));

    write_template("{{#symbols}}never closed");
    const auto broken = client().get("/bot");
    EXPECT_EQ(broken.status, 200);
    EXPECT_EQ(broken.body, "Bot template not found");
}

}  // namespace pages_test
}  // namespace velmora::testing
