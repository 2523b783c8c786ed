/*
 * Exercises the XML helpers in namespace vt on top of the Mini-XML library: indented saving,
 * loading below a top node, and access to attributes and text through named descendants. Trees are
 * built or parsed, saved through an mxml_save_ctx_st that carries the layout state, and compared
 * as exact text or loaded again. Mind the qualifier: vt::mxmlGetElement finds or creates a child
 * element, while the library's mxmlGetElement returns a node's name. Doc owns a tree and SaveCtx a
 * save state; strings returned by the save and text helpers are released with free.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "util/xmlutil.h"
#include "tests/support/temp_path.h"

namespace {

// A zeroed save state with the configuration file's indentation.
struct SaveCtx {
    // Saving counts depth and sets flags in here and grows a buffer, so each save needs a fresh
    // zeroed state, which the destructor releases.
    mxml_save_ctx_st ctx{};
    explicit SaveCtx(int indent = 3) { ctx.indent = indent; }
    ~SaveCtx() { vt::mxmlSaveCtxFree(&ctx); }
};

std::string save_string(mxml_node_t *node, int indent = 3)
{
    SaveCtx c(indent);
    char *s = vt::mxmlSaveAllocStringCtx(node, &c.ctx);
    EXPECT_NE(nullptr, s);
    // A std::string must not be built from a null pointer; after a failed save the test goes on
    // with an empty text and reports the mismatch.
    std::string out = s ? s : "";
    free(s);
    return out;
}

// Deleting the root frees the whole tree, so node pointers taken from it must not outlive the Doc.
// The root may be null, as it is after a failed load.
struct Doc {
    mxml_node_t *root;
    explicit Doc(mxml_node_t *r) : root(r) {}
    ~Doc()
    {
        if (root) mxmlDelete(root);
    }
};

// A with B (holding an empty C) and D (holding the text x).
mxml_node_t *abcd()
{
    // The caller owns the returned root and normally hands it to a Doc.
    mxml_node_t *a = mxmlNewElement(MXML_NO_PARENT, "A");
    mxml_node_t *b = mxmlNewElement(a, "B");
    mxmlNewElement(b, "C");
    mxml_node_t *d = mxmlNewElement(a, "D");
    mxmlNewText(d, 0, "x");
    return a;
}

// The layout rule in short: an element that holds elements closes on its own line, one that holds
// text stays on a single line, and the output ends with a line feed.
const char kAbcd[] = "<A>\n"
                     "   <B>\n"
                     "      <C />\n"
                     "   </B>\n"
                     "   <D>x</D>\n"
                     "</A>\n";

class XmlFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vt_test::make_temp_dir("vt_xml_");
        ASSERT_NE("", dir);
        path = dir + "/vantrel.xml";
    }
    void TearDown() override
    {
        // The file goes first, because rmdir removes only an empty directory.
        unlink(path.c_str());
        rmdir(dir.c_str());
    }
    void save(mxml_node_t *node)
    {
        SaveCtx c;
        // Binary mode, here and in read, keeps line feeds untouched so that the comparison is byte
        // for byte.
        FILE *fp = fopen(path.c_str(), "wb");
        ASSERT_NE(nullptr, fp);
        EXPECT_EQ(0, vt::mxmlSaveFileCtx(node, fp, &c.ctx));
        // Closing flushes the data; read opens the file separately and would otherwise miss what
        // is still buffered.
        fclose(fp);
    }
    std::string read()
    {
        std::ifstream f(path, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    std::string dir, path;
};

TEST_F(XmlFile, SavedLayoutIsIndentedByteForByte)
{
    Doc d(abcd());
    save(d.root);
    EXPECT_EQ(kAbcd, read());
    EXPECT_EQ(kAbcd, save_string(d.root)); // the string form is the same
}

TEST(XmlSave, LayoutCases)
{
    // The first child decides where the closing tag goes. If it is an element, the tag gets its
    // own line; if it is text, a comment or CDATA, the tag follows the last child directly, as in
    // "<B /></A>".
    struct {
        const char *doc;
        int indent;
        const char *want;
    } cases[] = {
        {"<A/>", 3, "<A />\n"},
        {"<A><B/><C/></A>", 3, "<A>\n   <B />\n   <C />\n</A>\n"},
        {"<A><B><C><D/></C></B><E/></A>", 2, "<A>\n  <B>\n    <C>\n      <D />\n    </C>\n  </B>\n  <E />\n</A>\n"},
        {"<A><B/></A>", 0, "<A>\n   <B />\n</A>\n"},  // below 1 means 3
        {"<A><B/></A>", -4, "<A>\n   <B />\n</A>\n"},
        {"<A>text<B/></A>", 3, "<A>text\n   <B /></A>\n"}, // text first: closed right behind
        {"<A><B>two words</B></A>", 3, "<A>\n   <B>two words</B>\n</A>\n"},
        {"<A><!-- note --><B/></A>", 3, "<A>\n   <!-- note -->\n   <B /></A>\n"},
        {"<A><![CDATA[raw]]></A>", 3, "<A>\n   <![CDATA[raw]]></A>\n"},
    };
    for (const auto &c : cases) {
        Doc d(mxmlLoadString(MXML_NO_PARENT, c.doc, MXML_NO_CALLBACK));
        ASSERT_NE(nullptr, d.root) << c.doc;
        EXPECT_EQ(c.want, save_string(d.root, c.indent)) << c.doc;
    }
}

TEST(XmlSave, ConfigurationLikeDocument)
{
    Doc d(mxmlNewElement(MXML_NO_PARENT, "CVantrel"));
    // Creates CF below the root, as none exists yet, and formats the attribute's value in the
    // manner of printf.
    vt::mxmlNESetAttrf(d.root, "CF", "value", "%d", -20);
    vt::mxmlNESetAttrf(d.root, "PA", "value", "%d", 2);
    mxml_node_t *nmea = vt::mxmlGetElement(d.root, "CNmea");
    vt::mxmlNESetAttr(nmea, "CPortManager", "ver", "0");
    // CPortManager exists since the line before, so this finds it instead of adding a second one.
    // CPort itself is made with the library call, which adds a new element each time.
    mxml_node_t *port = mxmlNewElement(vt::mxmlGetElement(nmea, "CPortManager"), "CPort");
    mxmlElementSetAttr(port, "id", "1");
    ASSERT_EQ(0, vt::mxmlSetNodeText(vt::mxmlGetElement(port, "name"), 0, "Default Serial"));
    // Called only for its side effect: it creates the empty element that is saved as <path />.
    // CFrameSet below is made the same way.
    vt::mxmlGetElement(port, "path");
    vt::mxmlNESetAttr(port, "parameters", "autodetect", "yes");
    vt::mxmlGetElement(d.root, "CFrameSet");
    EXPECT_EQ("<CVantrel>\n"
              "   <CF value=\"-20\" />\n"
              "   <PA value=\"2\" />\n"
              "   <CNmea>\n"
              "      <CPortManager ver=\"0\">\n"
              "         <CPort id=\"1\">\n"
              "            <name>Default Serial</name>\n"
              "            <path />\n"
              "            <parameters autodetect=\"yes\" />\n"
              "         </CPort>\n"
              "      </CPortManager>\n"
              "   </CNmea>\n"
              "   <CFrameSet />\n"
              "</CVantrel>\n",
              save_string(d.root));
}

TEST(XmlSave, AttributePastColumn72StartsANewLine)
{
    Doc d(mxmlNewElement(MXML_NO_PARENT, "CVantrel"));
    mxml_node_t *f = vt::mxmlGetElement(vt::mxmlGetElement(d.root, "CFrameSet"), "CDialFrame");
    mxmlElementSetAttr(f, "name", "Default");
    mxmlElementSetAttr(f, "geometry", "0:0:430:190:0:0");
    // The line so far has 59 characters: 6 of indentation, 11 for the tag, 15 for name and 27 for
    // geometry. This attribute would add 17 and reach 76, past column 72, so it starts a new line.
    mxmlElementSetAttr(f, "transparent", "no");
    mxmlElementSetAttr(f, "ontop", "yes");
    mxmlNewElement(f, "DialRow");
    std::string out = save_string(d.root);
    // The library wraps; the indentation of the following lines is unaffected.
    EXPECT_NE(std::string::npos, out.find("\n      <CDialFrame name=\"Default\" geometry=\"0:0:430:190:0:0\""));
    // The wrapped line starts at column 0 without indentation; the line feed takes the place of
    // the blank between attributes.
    EXPECT_NE(std::string::npos, out.find("\ntransparent=\"no\" ontop=\"yes\">\n         <DialRow />\n      </CDialFrame>\n"));
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST(XmlSave, DeclarationIsFollowedByTheRootOnItsOwnLine)
{
    mxml_node_t *xml = mxmlNewXML("1.0");
    mxml_node_t *a = mxmlNewElement(xml, "A");
    mxmlNewElement(a, "B");
    // A is a child of the declaration node, yet it is written at column 0 like an ordinary root:
    // the declaration does not count as a level.
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<A>\n   <B />\n</A>\n", save_string(xml));
    // The declaration is the top of this tree, so deleting it frees A and B as well.
    mxmlDelete(xml);
}

TEST(XmlSave, SaveStateFollowsTheRules)
{
    Doc d(abcd());
    // A bare state instead of SaveCtx, because the test frees it by hand and then looks at its
    // fields.
    mxml_save_ctx_st ctx{};
    ctx.indent = 3;
    // Before the root's opening tag: no line feed, and the first flag is set.
    EXPECT_STREQ("", vt::mxmlSaveCB(&ctx, d.root, MXML_WS_BEFORE_OPEN));
    EXPECT_EQ(1u, ctx.flags);
    // Depth rises before an opening tag, after the indentation for that tag is chosen. That is why
    // B gets one level of three blanks below while depth then reads 2.
    EXPECT_EQ(1, ctx.depth);
    mxml_node_t *b = mxmlFindElement(d.root, d.root, "B", nullptr, nullptr, MXML_DESCEND);
    EXPECT_STREQ("\n   ", vt::mxmlSaveCB(&ctx, b, MXML_WS_BEFORE_OPEN));
    // One line feed, three blanks and the terminating NUL make 5 bytes.
    EXPECT_GE(ctx.buffer_size, 5);
    EXPECT_EQ(2, ctx.depth);
    EXPECT_STREQ("", vt::mxmlSaveCB(&ctx, b, MXML_WS_AFTER_OPEN));
    // B holds an element, so its closing tag goes on its own line, indented like its opening tag.
    EXPECT_STREQ("\n   ", vt::mxmlSaveCB(&ctx, b, MXML_WS_BEFORE_CLOSE));
    EXPECT_STREQ("", vt::mxmlSaveCB(&ctx, b, MXML_WS_AFTER_CLOSE));
    EXPECT_EQ(1, ctx.depth);
    EXPECT_EQ(nullptr, vt::mxmlSaveCB(nullptr, b, MXML_WS_BEFORE_OPEN));
    vt::mxmlSaveCtxFree(&ctx);
    // The pointer is cleared on freeing, so the state holds no dangling buffer.
    EXPECT_EQ(nullptr, ctx.buffer);
}

TEST(XmlSave, DeepNestingGrowsTheBuffer)
{
    Doc d(mxmlNewElement(MXML_NO_PARENT, "L"));
    mxml_node_t *n = d.root;
    // With the root at level 0 the innermost of the 61 elements is at level 60, which gives 60 * 3
    // = 180 blanks.
    for (int i = 0; i < 60; i++) n = mxmlNewElement(n, "L");
    std::string out = save_string(d.root, 3);
    EXPECT_NE(std::string::npos, out.find("\n" + std::string(180, ' ') + "<L />\n"));
    // The last six characters are a line feed, the four of the closing tag and the final line
    // feed; the first eleven are checked the same way.
    EXPECT_EQ("\n</L>\n", out.substr(out.size() - 6));
    EXPECT_EQ("<L>\n   <L>\n", out.substr(0, 11));
}

TEST(XmlSave, UnboundCallbackWritesNoWhitespace)
{
    Doc d(abcd());
    // Saved through the library's own call, the callback has no state to work with and must add
    // nothing. The final line feed therefore comes from the library.
    char *s = mxmlSaveAllocString(d.root, vt::mxmlDefaultSaveCB);
    ASSERT_NE(nullptr, s);
    EXPECT_STREQ("<A><B><C /></B><D>x</D></A>\n", s);
    free(s);
}

TEST(XmlSave, ConcurrentSavesKeepTheirOwnState)
{
    // The threads share this tree, which is only read; the changing state lives in the SaveCtx
    // that each save_string call makes.
    Doc d(abcd());
    std::string outs[4];
    std::thread t[4];
    for (int i = 0; i < 4; i++)
        t[i] = std::thread([&, i] {
            for (int k = 0; k < 50; k++) {
                std::string s = save_string(d.root, i + 1);
                // The first result is the reference for the other 49. A mismatch overwrites it
                // with a word no save can yield, so the comparison after the join fails. Each
                // thread touches only its own slot and needs no lock.
                if (k == 0) outs[i] = s;
                else if (s != outs[i]) outs[i] = "differs";
            }
        });
    for (auto &th : t) th.join();
    for (int i = 0; i < 4; i++) {
        // Thread i saved with i + 1 blanks per level, so for i = 1 the element C is expected
        // behind four.
        std::string in(static_cast<size_t>(i + 1), ' ');
        EXPECT_EQ("<A>\n" + in + "<B>\n" + in + in + "<C />\n" + in + "</B>\n" + in + "<D>x</D>\n</A>\n", outs[i]);
    }
}

TEST_F(XmlFile, RoundTripFindsTheTopLevelElements)
{
    {
        Doc d(abcd());
        mxmlElementSetAttr(d.root, "ver", "2");
        // B is already in the tree, so it gains the attribute and no second B appears.
        vt::mxmlNESetAttr(d.root, "B", "k", "v w");
        vt::mxmlSetNodeText(vt::mxmlGetElement(d.root, "D"), 0, "Default Serial");
        save(d.root);
    }
    // Loaded without a top node the library returns the outermost element
    // itself, which its descending search never tests.
    FILE *fp = fopen(path.c_str(), "rb");
    ASSERT_NE(nullptr, fp);
    Doc plain(mxmlLoadFile(MXML_NO_PARENT, fp, MXML_NO_CALLBACK));
    fclose(fp);
    ASSERT_NE(nullptr, plain.root);
    // The search that includes the start node is needed here, since A is the start node itself.
    EXPECT_EQ(plain.root, vt::mxmlFindElementOrSelf(plain.root, "A"));
    EXPECT_STREQ("v w", vt::mxmlNEGetAttr(plain.root, "B", "k"));

    // Loaded below a top node, every helper reaches the outermost element.
    fp = fopen(path.c_str(), "rb");
    ASSERT_NE(nullptr, fp);
    Doc top(vt::mxmlLoadFileTop(fp));
    fclose(fp);
    ASSERT_NE(nullptr, top.root);
    // With a node above it A is now a descendant, so the lookup by name reaches it.
    EXPECT_STREQ("2", vt::mxmlNEGetAttr(top.root, "A", "ver"));
    EXPECT_STREQ("v w", vt::mxmlNEGetAttr(top.root, "B", "k"));
    mxml_node_t *a = vt::mxmlFindElementOrSelf(top.root, "A");
    ASSERT_NE(nullptr, a);
    EXPECT_STREQ("A", mxmlGetElement(a)); // the library's accessor is still there
    EXPECT_EQ(a, vt::mxmlGetElement(top.root, "A")); // found, not created again
    char *text = vt::mxmlGetNodeText(vt::mxmlGetElement(top.root, "D"));
    EXPECT_STREQ("Default Serial", text);
    // The text is a copy of the caller's own and stays valid independently of the tree.
    free(text);
    EXPECT_NE(nullptr, vt::mxmlGetElement(top.root, "C"));
}

TEST(XmlLoad, TopLoaderRejectsWhatDoesNotParse)
{
    // Broken input yields null as a whole, even when a good element follows the bad part, as in
    // "</> <A/>"; no partial tree is returned.
    for (const char *bad : {"", "   ", "<A><B></A>", "not xml", "</>", "</> <A/>", "<!-- c --></><CVantrel/>"})
        EXPECT_EQ(nullptr, vt::mxmlLoadStringTop(bad)) << bad;
    EXPECT_EQ(nullptr, vt::mxmlLoadStringTop(nullptr));
    EXPECT_EQ(nullptr, vt::mxmlLoadFileTop(nullptr));
    Doc d(vt::mxmlLoadStringTop("<CVantrel><CNmea/></CVantrel>"));
    ASSERT_NE(nullptr, d.root);
    // Searching down from the returned node finds CVantrel, so that node lies above the document's
    // outermost element.
    EXPECT_NE(nullptr, mxmlFindElement(d.root, d.root, "CVantrel", nullptr, nullptr, MXML_DESCEND));
}

TEST(XmlAttr, GetAndSetThroughNamedDescendants)
{
    Doc d(mxmlLoadString(MXML_NO_PARENT, "<R><X a=\"1\"/><Y><Z b=\"2\"/></Y></R>", MXML_NO_CALLBACK));
    ASSERT_NE(nullptr, d.root);
    EXPECT_STREQ("1", vt::mxmlNEGetAttr(d.root, "X", "a"));
    EXPECT_STREQ("2", vt::mxmlNEGetAttr(d.root, "Z", "b")); // any depth
    EXPECT_EQ(nullptr, vt::mxmlNEGetAttr(d.root, "X", "b")); // element without the attribute
    EXPECT_EQ(nullptr, vt::mxmlNEGetAttr(d.root, "Q", "a"));
    EXPECT_EQ(nullptr, vt::mxmlNEGetAttr(d.root, "R", "a")); // the start node is not searched
    EXPECT_EQ(nullptr, vt::mxmlNEGetAttr(nullptr, "X", "a"));
    EXPECT_EQ(nullptr, vt::mxmlNEGetAttr(d.root, nullptr, "a"));
    EXPECT_EQ(nullptr, vt::mxmlNEGetAttr(d.root, "X", nullptr));

    vt::mxmlNESetAttrf(d.root, "New", "value", "%d", 12);
    // A newly created element is appended, so it must be the last child.
    mxml_node_t *last = mxmlGetLastChild(d.root);
    EXPECT_STREQ("New", mxmlGetElement(last));
    vt::mxmlNESetAttrf(d.root, "New", "value", "%d/%s", 13, "x");
    EXPECT_EQ(last, mxmlGetLastChild(d.root)); // the same element changes
    EXPECT_STREQ("13/x", vt::mxmlNEGetAttr(d.root, "New", "value"));
    // Z lies two levels down, and it is changed where it stands instead of being created below the
    // root.
    vt::mxmlNESetAttr(d.root, "Z", "b", "3");
    EXPECT_STREQ("3", vt::mxmlNEGetAttr(d.root, "Z", "b"));

    // NULL arguments change nothing.
    int before = 0;
    // Counting the direct children before and after the calls with null arguments would reveal a
    // stray W element.
    for (mxml_node_t *n = mxmlGetFirstChild(d.root); n; n = mxmlGetNextSibling(n)) before++;
    vt::mxmlNESetAttr(d.root, nullptr, "a", "1");
    vt::mxmlNESetAttr(d.root, "W", nullptr, "1");
    vt::mxmlNESetAttr(nullptr, "W", "a", "1");
    vt::mxmlNESetAttrf(d.root, "W", "a", nullptr);
    int after = 0;
    for (mxml_node_t *n = mxmlGetFirstChild(d.root); n; n = mxmlGetNextSibling(n)) after++;
    EXPECT_EQ(before, after);
    EXPECT_EQ(nullptr, vt::mxmlGetElement(nullptr, "W"));
    EXPECT_EQ(nullptr, vt::mxmlGetElement(d.root, nullptr));
}

TEST(XmlText, GetNodeTextCases)
{
    // Loaded this way, text arrives as separate words and is joined again with single blanks: runs
    // of blanks shrink to one, a leading blank survives as one, and trailing blanks are lost.
    // Neighbouring CDATA sections are joined with a blank too.
    struct {
        const char *doc;
        const char *want; // NULL: no text
    } cases[] = {
        {"<name>Default Serial</name>", "Default Serial"},
        {"<name>  spaced   out  </name>", " spaced out"}, // a leading blank stays
        {"<path></path>", nullptr},
        {"<path/>", nullptr},
        {"<e><![CDATA[a <b> c]]></e>", "a <b> c"},
        {"<e><![CDATA[c]]><![CDATA[d]]></e>", "c d"},
        {"<e>a<b>zz</b> c</e>", "a c"}, // child elements hold no text of e
        {"<e><b>zz</b></e>", nullptr},
        {"<e>&lt;x&gt; &amp;</e>", "<x> &"},
    };
    for (const auto &c : cases) {
        Doc d(mxmlLoadString(MXML_NO_PARENT, c.doc, MXML_NO_CALLBACK));
        ASSERT_NE(nullptr, d.root) << c.doc;
        char *t = vt::mxmlGetNodeText(d.root);
        if (c.want) EXPECT_STREQ(c.want, t) << c.doc;
        else EXPECT_EQ(nullptr, t) << c.doc;
        // free accepts null, so cases with and without text share this line.
        free(t);
    }
    EXPECT_EQ(nullptr, vt::mxmlGetNodeText(nullptr));
}

TEST(XmlText, SetAndDeleteKeepOtherChildren)
{
    Doc d(mxmlLoadString(MXML_NO_PARENT, "<e>old words<k/><![CDATA[cd]]> more</e>", MXML_NO_CALLBACK));
    ASSERT_NE(nullptr, d.root);
    // Removes the words and the CDATA section on both sides of k but leaves the element itself.
    ASSERT_EQ(0, vt::mxmlDeleteNodeText(d.root));
    mxml_node_t *only = mxmlGetFirstChild(d.root);
    ASSERT_NE(nullptr, only);
    EXPECT_STREQ("k", mxmlGetElement(only));
    EXPECT_EQ(nullptr, mxmlGetNextSibling(only));

    // The second argument asks for a blank before the text, which then reads back as " new".
    ASSERT_EQ(0, vt::mxmlSetNodeText(d.root, 1, "new"));
    char *t = vt::mxmlGetNodeText(d.root);
    EXPECT_STREQ(" new", t);
    free(t);
    // Setting replaces the text that is there; an append would read back as " new 12 kn".
    ASSERT_EQ(0, vt::mxmlSetNodeTextf(d.root, 0, "%d kn", 12));
    t = vt::mxmlGetNodeText(d.root);
    EXPECT_STREQ("12 kn", t);
    free(t);
    EXPECT_NE(nullptr, mxmlFindElement(d.root, d.root, "k", nullptr, nullptr, MXML_DESCEND));
    EXPECT_EQ(-1, vt::mxmlDeleteNodeText(nullptr));
    EXPECT_EQ(-1, vt::mxmlSetNodeText(nullptr, 0, "x"));
    EXPECT_EQ(-1, vt::mxmlSetNodeTextf(d.root, 0, nullptr));
}

} // namespace

namespace {

// Names and paths go through a save and the configuration loader unchanged;
// other elements' text is still read as words.
TEST(XmlText, NamesAndPathsLoadWholeAsSaved)
{
    // Most of these would change if read as words: double, leading and trailing blanks, a tab, a
    // line feed and a text of blanks alone. The one with <, & and quotes must also survive
    // escaping.
    const char *texts[] = {
        "logs/a  b.log", "  Boat one", "Boat one  ", "a\tb", "two\nlines", "   ", "x & <y> \"z\"", "plain",
    };
    for (const char *want : texts) {
        for (const char *element : {"name", "path"}) {
            Doc d(mxmlNewElement(MXML_NO_PARENT, "CPort"));
            mxml_node_t *e = mxmlNewElement(d.root, element);
            ASSERT_EQ(0, vt::mxmlSetNodeText(e, 0, want));
            // A following sibling makes the save put a line feed and indentation right after the
            // tested element; none of it may end up in the text.
            mxmlNewElement(d.root, "parameters");
            mxml_save_ctx_st ctx{};
            ctx.indent = 3;
            char *saved = vt::mxmlSaveAllocStringCtx(d.root, &ctx);
            // The saved string does not depend on the state, so the state can be released before
            // the string is loaded.
            vt::mxmlSaveCtxFree(&ctx);
            ASSERT_NE(nullptr, saved);
            Doc back(vt::mxmlLoadStringTop(saved));
            ASSERT_NE(nullptr, back.root) << saved;
            // The text must match to the last blank, unlike the joined words in GetNodeTextCases.
            char *got = vt::mxmlGetNodeText(mxmlFindElement(back.root, back.root, element, nullptr, nullptr,
                                                            MXML_DESCEND));
            EXPECT_STREQ(want, got) << element << " in " << saved;
            free(got);
            free(saved);
        }
    }
    // Replacing a whole text leaves no trace of the old one.
    Doc d(vt::mxmlLoadStringTop("<CPort><name> old  name </name><other>  spaced   out  </other></CPort>"));
    ASSERT_NE(nullptr, d.root);
    mxml_node_t *name = mxmlFindElement(d.root, d.root, "name", nullptr, nullptr, MXML_DESCEND);
    ASSERT_EQ(0, vt::mxmlSetNodeText(name, 0, "new"));
    char *t = vt::mxmlGetNodeText(name);
    EXPECT_STREQ("new", t);
    free(t);
    t = vt::mxmlGetNodeText(mxmlFindElement(d.root, d.root, "other", nullptr, nullptr, MXML_DESCEND));
    // Only the name and path elements are tested as kept whole; this one loses its extra blanks as
    // before.
    EXPECT_STREQ(" spaced out", t);
    free(t);
    // An empty element still has no text; a CDATA section inside stays exact.
    Doc e(vt::mxmlLoadStringTop("<r><path></path><name>a <![CDATA[<b>]]> c</name></r>"));
    ASSERT_NE(nullptr, e.root);
    EXPECT_EQ(nullptr, vt::mxmlGetNodeText(mxmlFindElement(e.root, e.root, "path", nullptr, nullptr, MXML_DESCEND)));
    t = vt::mxmlGetNodeText(mxmlFindElement(e.root, e.root, "name", nullptr, nullptr, MXML_DESCEND));
    // The pieces around the CDATA section carry their own blanks, and none is added when they are
    // joined.
    EXPECT_STREQ("a <b> c", t);
    free(t);
}

} // namespace
