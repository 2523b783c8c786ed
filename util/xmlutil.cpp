#include "util/xmlutil.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/futil.h"
#include "util/rc_err.h"
#include "util/strutil.h"

namespace vt {

namespace {

const char kCdata[] = "![CDATA[";
const size_t kCdataLen = sizeof kCdata - 1;

mxml_node_t *find_below(mxml_node_t *node, const char *name)
{
    return ::mxmlFindElement(node, node, name, nullptr, nullptr, MXML_DESCEND);
}

const char *element_name(mxml_node_t *node)
{
    if (!node || ::mxmlGetType(node) != MXML_ELEMENT) return nullptr;
    return ::mxmlGetElement(node);
}

bool is_cdata(mxml_node_t *node)
{
    const char *name = element_name(node);
    return name && misc_strcasebegins(name, kCdata) > 0;
}

// Comments, CDATA sections, declarations and directives are written without
// a closing tag.
bool is_special(const char *name) { return name && (name[0] == '!' || name[0] == '?'); }

// A loaded document holds at least one element (text alone is no document).
bool has_element_child(mxml_node_t *top)
{
    for (mxml_node_t *n = ::mxmlGetFirstChild(top); n; n = ::mxmlGetNextSibling(n))
        if (::mxmlGetType(n) == MXML_ELEMENT) return true;
    return false;
}

thread_local mxml_save_ctx_st *t_ctx = nullptr;

// The whitespace that starts a line at the given depth; the first one of a
// save has no line feed.
const char *line_start(mxml_save_ctx_st *ctx, int32_t depth, bool force_lf)
{
    int32_t indent = ctx->indent < 1 ? 3 : ctx->indent;
    int64_t n = static_cast<int64_t>(indent) * (depth < 0 ? 0 : depth);
    if (n + 2 > INT32_MAX) {
        ctx->buffer_size = 0;
        return "";
    }
    if (!ctx->buffer || ctx->buffer_size < n + 2) {
        char *b = static_cast<char *>(realloc(ctx->buffer, static_cast<size_t>(n + 2)));
        if (!b) {
            ctx->buffer_size = 0;
            return "";
        }
        ctx->buffer = b;
        ctx->buffer_size = static_cast<int32_t>(n + 2);
    }
    char *p = ctx->buffer;
    if ((ctx->flags & 1) || force_lf) *p++ = '\n';
    ctx->flags |= 1;
    memset(p, ' ', static_cast<size_t>(n));
    p[n] = '\0';
    return ctx->buffer;
}

// An element is finished: one level up; the end of the saved element ends
// the file with a line feed (a declaration before it does not).
const char *element_done(mxml_save_ctx_st *ctx, const char *name)
{
    ctx->depth--;
    return ctx->depth <= 0 && !is_special(name) ? "\n" : "";
}

} // namespace

const char *mxmlNEGetAttr(mxml_node_t *node, const char *child, const char *attr)
{
    if (!node || !child || !attr) return nullptr;
    mxml_node_t *e = find_below(node, child);
    return e ? ::mxmlElementGetAttr(e, attr) : nullptr;
}

mxml_node_t *mxmlGetElement(mxml_node_t *parent, const char *name)
{
    if (!parent || !name) return nullptr;
    mxml_node_t *e = find_below(parent, name);
    return e ? e : ::mxmlNewElement(parent, name);
}

void mxmlNESetAttr(mxml_node_t *node, const char *child, const char *attr, const char *value)
{
    if (!node || !child || !attr) return;
    mxml_node_t *e = mxmlGetElement(node, child);
    if (e) ::mxmlElementSetAttr(e, attr, value);
}

void mxmlNESetAttrf(mxml_node_t *node, const char *child, const char *attr, const char *format, ...)
{
    if (!node || !child || !attr || !format) return;
    va_list ap;
    va_start(ap, format);
    char *value = nullptr;
    int n = vasprintf(&value, format, ap);
    va_end(ap);
    if (n < 0) return;
    mxmlNESetAttr(node, child, attr, value);
    free(value);
}

char *mxmlGetNodeText(mxml_node_t *element)
{
    if (!element || !::mxmlGetFirstChild(element)) return nullptr;
    std::string text;
    try {
        for (mxml_node_t *n = ::mxmlGetFirstChild(element); n; n = ::mxmlGetNextSibling(n)) {
            if (::mxmlGetType(n) == MXML_TEXT) {
                int ws = 0;
                const char *word = ::mxmlGetText(n, &ws);
                if (!word || !word[0]) continue;
                if (ws) text += ' ';
                text += word;
            } else if (::mxmlGetType(n) == MXML_OPAQUE) {
                // loaded whole: its own blanks stand
                const char *whole = ::mxmlGetOpaque(n);
                if (whole) text += whole;
            } else if (is_cdata(n)) {
                // The library keeps a CDATA section as an element named
                // "![CDATA[" followed by the content.
                text += ::mxmlGetElement(n) + kCdataLen;
                mxml_node_t *next = ::mxmlGetNextSibling(n);
                if (next && ::mxmlGetType(next) != MXML_OPAQUE) text += ' ';
            }
        }
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    if (text.empty()) return nullptr;
    return strdup(text.c_str());
}

int mxmlDeleteNodeText(mxml_node_t *element)
{
    if (!element) return -1;
    mxml_node_t *n = ::mxmlGetFirstChild(element);
    while (n) {
        mxml_node_t *next = ::mxmlGetNextSibling(n);
        if (::mxmlGetType(n) == MXML_TEXT || ::mxmlGetType(n) == MXML_OPAQUE || is_cdata(n)) ::mxmlDelete(n);
        n = next;
    }
    return 0;
}

int mxmlSetNodeText(mxml_node_t *element, int whitespace, const char *string)
{
    if (!element || !string) return -1;
    mxmlDeleteNodeText(element);
    return ::mxmlNewText(element, whitespace, string) ? 0 : -1;
}

int mxmlSetNodeTextf(mxml_node_t *element, int whitespace, const char *format, ...)
{
    if (!element || !format) return -1;
    va_list ap;
    va_start(ap, format);
    char *s = nullptr;
    int n = vasprintf(&s, format, ap);
    va_end(ap);
    if (n < 0) return -1;
    int rc = mxmlSetNodeText(element, whitespace, s);
    free(s);
    return rc;
}

const char *mxmlSaveCB(mxml_save_ctx_st *ctx, mxml_node_t *node, int where)
{
    if (!ctx || !node) return nullptr;
    const char *name = element_name(node);
    switch (where) {
    case MXML_WS_BEFORE_OPEN: {
        const char *ws = line_start(ctx, ctx->depth, false);
        ctx->depth++;
        return ws;
    }
    case MXML_WS_AFTER_OPEN:
        // Mini-XML 3 never reports the end of an element written as an
        // empty-element tag, nor of a comment, CDATA section or declaration:
        // those are finished here.
        if (!::mxmlGetFirstChild(node) || is_special(name)) return element_done(ctx, name);
        return "";
    case MXML_WS_BEFORE_CLOSE: {
        // Closing tag on a line of its own after child elements; right
        // behind text, a comment or a CDATA section.
        const char *first = element_name(::mxmlGetFirstChild(node));
        if (first && strncmp(first, "!--", 3) != 0 && misc_strcasebegins(first, kCdata) <= 0)
            return line_start(ctx, ctx->depth - 1, true);
        return "";
    }
    case MXML_WS_AFTER_CLOSE:
        // Already finished after the opening tag (a library that reports it
        // anyway must not count it twice).
        if (!::mxmlGetFirstChild(node) || is_special(name)) return "";
        return element_done(ctx, name);
    default:
        return "";
    }
}

const char *mxmlDefaultSaveCB(mxml_node_t *node, int where) { return mxmlSaveCB(t_ctx, node, where); }

mxml_save_ctx_st *mxmlSaveCtxBind(mxml_save_ctx_st *ctx)
{
    mxml_save_ctx_st *old = t_ctx;
    t_ctx = ctx;
    return old;
}

int mxmlSaveFileCtx(mxml_node_t *node, FILE *fp, mxml_save_ctx_st *ctx)
{
    if (!node || !fp || !ctx) return -1;
    ctx->flags = 0;
    ctx->depth = 0;
    mxml_save_ctx_st *old = mxmlSaveCtxBind(ctx);
    int rc = ::mxmlSaveFile(node, fp, mxmlDefaultSaveCB);
    mxmlSaveCtxBind(old);
    return rc;
}

char *mxmlSaveAllocStringCtx(mxml_node_t *node, mxml_save_ctx_st *ctx)
{
    if (!node || !ctx) return nullptr;
    // One pass only: the library's own string saver formats twice when the
    // text is long, and the save state must see every element exactly once.
    char *text = nullptr;
    size_t len = 0;
    FILE *fp = open_memstream(&text, &len);
    if (!fp) return nullptr;
    int rc = mxmlSaveFileCtx(node, fp, ctx);
    if (fclose(fp) != 0) rc = -1;
    if (rc != 0) {
        free(text);
        return nullptr;
    }
    return text;
}

void mxmlSaveCtxFree(mxml_save_ctx_st *ctx)
{
    if (!ctx) return;
    free(ctx->buffer);
    ctx->buffer = nullptr;
    ctx->buffer_size = 0;
}

namespace {

struct replace_fill_st {
    mxml_node_t *node;
    int indent;
};

int fill_document(FILE *fp, void *arg)
{
    auto *a = static_cast<replace_fill_st *>(arg);
    mxml_save_ctx_st ctx{};
    ctx.indent = a->indent;
    int rc = mxmlSaveFileCtx(a->node, fp, &ctx);
    mxmlSaveCtxFree(&ctx);
    return rc;
}

} // namespace

int mxmlSaveFileReplace(mxml_node_t *node, const char *path, int indent, int *sys_err)
{
    if (sys_err) *sys_err = 0;
    if (!node || !path) return RC_EIO;
    replace_fill_st a{node, indent};
    return misc_replace_file(path, fill_document, &a, sys_err) == 0 ? 0 : RC_EIO;
}

// The top node's name can never be a tag's name (the parser ends a name at a
// blank), so a stray close tag such as "</>" cannot close the top node and
// leave the rest of the document without a parent.
static const char kTopName[] = " ";

mxml_type_t mxmlLoadTypeCB(mxml_node_t *parent)
{
    const char *name = element_name(parent);
    if (name && (strcmp(name, "name") == 0 || strcmp(name, "path") == 0)) return MXML_OPAQUE;
    return MXML_TEXT;
}

mxml_node_t *mxmlLoadFileTop(FILE *fp)
{
    if (!fp) return nullptr;
    mxml_node_t *top = ::mxmlNewElement(MXML_NO_PARENT, kTopName);
    if (!top) return nullptr;
    if (!::mxmlLoadFile(top, fp, mxmlLoadTypeCB) || !has_element_child(top)) {
        ::mxmlDelete(top);
        return nullptr;
    }
    return top;
}

mxml_node_t *mxmlLoadStringTop(const char *text)
{
    if (!text) return nullptr;
    mxml_node_t *top = ::mxmlNewElement(MXML_NO_PARENT, kTopName);
    if (!top) return nullptr;
    if (!::mxmlLoadString(top, text, mxmlLoadTypeCB) || !has_element_child(top)) {
        ::mxmlDelete(top);
        return nullptr;
    }
    return top;
}

mxml_node_t *mxmlFindElementOrSelf(mxml_node_t *node, const char *name)
{
    if (!node || !name) return nullptr;
    const char *own = element_name(node);
    if (own && strcmp(own, name) == 0) return node;
    return find_below(node, name);
}

} // namespace vt
