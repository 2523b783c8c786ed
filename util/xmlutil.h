// Helpers over Mini-XML for the configuration file: attributes of named
// descendant elements, element text, loading below a top node, and the
// whitespace callback that gives a saved file its indented layout.
//
// The helpers live in namespace vt: Mini-XML itself exports mxmlGetElement
// (the name of an element), which vt::mxmlGetElement (find or create a child)
// must not collide with. The library's own functions are reached as ::name.
#pragma once
#include <mxml.h>

#include <cstdint>
#include <cstdio>

// State of one indented save.
struct mxml_save_ctx_st {
    uint32_t flags;      // bit 0: the first opening tag has been written
    int32_t depth;       // current nesting depth, 0 for the saved element
    char *buffer;        // whitespace handed to the library (owned; free after the save)
    int32_t buffer_size; // bytes allocated in buffer
    int32_t indent;      // blanks per level; below 1 means 3
};

namespace vt {

// Elements are found with the library's descending search below node (node
// itself is not tested): the first descendant element of that name.

// The attribute's value (owned by the document), or NULL.
const char *mxmlNEGetAttr(mxml_node_t *node, const char *child, const char *attr);
// The descendant element of that name, created as the last child of parent
// when missing; NULL for a NULL argument or when it cannot be created.
mxml_node_t *mxmlGetElement(mxml_node_t *parent, const char *name);
// Finds or creates the child and sets the attribute to a copy of value.
void mxmlNESetAttr(mxml_node_t *node, const char *child, const char *attr, const char *value);
void mxmlNESetAttrf(mxml_node_t *node, const char *child, const char *attr, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

// The element's text: its words joined (a blank before a word that had white
// space before it), text loaded whole (see mxmlLoadTypeCB) as it stands, and
// the content of its CDATA sections. A new string the caller frees; NULL when
// there is no text or memory is short.
char *mxmlGetNodeText(mxml_node_t *element);
// Deletes the direct text (words or whole) and CDATA children; 0, -1 for NULL.
int mxmlDeleteNodeText(mxml_node_t *element);
// Replaces the text with one text node; 0, -1 for NULL or when it cannot be created.
int mxmlSetNodeText(mxml_node_t *element, int whitespace, const char *string);
int mxmlSetNodeTextf(mxml_node_t *element, int whitespace, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// The whitespace callback in the library's form. Mini-XML passes no user data,
// so the save state is the one bound to the calling thread with
// mxmlSaveCtxBind (no state bound: no whitespace). mxmlSaveFileCtx and
// mxmlSaveAllocStringCtx bind it for the length of one save.
const char *mxmlDefaultSaveCB(mxml_node_t *node, int where);
// The same with an explicit state.
const char *mxmlSaveCB(mxml_save_ctx_st *ctx, mxml_node_t *node, int where);
// Binds ctx to the calling thread (NULL unbinds); returns the previous one.
mxml_save_ctx_st *mxmlSaveCtxBind(mxml_save_ctx_st *ctx);
// Saves node with the indented layout; the library's result (0, -1).
int mxmlSaveFileCtx(mxml_node_t *node, FILE *fp, mxml_save_ctx_st *ctx);
// The indented text in a new string the caller frees; NULL on failure.
char *mxmlSaveAllocStringCtx(mxml_node_t *node, mxml_save_ctx_st *ctx);
// Frees the state's buffer.
void mxmlSaveCtxFree(mxml_save_ctx_st *ctx);
// Saves node with the indented layout (indent blanks per level) through
// misc_replace_file: a temporary file beside the file path leads to (links
// are followed and stay) is synced and renamed over it, so that a crash or a
// failed write never leaves a partial file. 0, or -18 (the file untouched)
// with the errno of the first failed call in *sys_err when sys_err is not
// NULL.
int mxmlSaveFileReplace(mxml_node_t *node, const char *path, int indent, int *sys_err = nullptr);

// The type callback of every configuration load: the text of a "name" or
// "path" element is kept whole (blanks, tabs and line breaks as they stand),
// any other text is split into words.
mxml_type_t mxmlLoadTypeCB(mxml_node_t *parent);

// Loads a document below a new top node, so the descending searches above
// also find the outermost element. The top node is named " ", a name that no
// close tag can carry. Loads through mxmlLoadTypeCB. The top node (free it
// with mxmlDelete), or NULL when the text does not parse.
mxml_node_t *mxmlLoadFileTop(FILE *fp);
mxml_node_t *mxmlLoadStringTop(const char *text);
// node itself when it is an element of that name, else its first descendant
// of that name (for a document loaded with mxmlLoadFile(NULL, ...), which
// returns the outermost element itself).
mxml_node_t *mxmlFindElementOrSelf(mxml_node_t *node, const char *name);

} // namespace vt
