// bv records: tagged binary records (16-bit tag + value per field, all
// little-endian) carried either on a socket (10-byte header per record) or in
// a record file (16-byte file header, length-prefixed records, optional
// offset index behind the records).
//
// A socket context is set up by its user: zeroed, sock set, flags
// BV_READ|BV_SOCKET|BV_PARTIAL or BV_WRITE|BV_SOCKET|BV_PARTIAL. File contexts
// are set up by bv_fopen_read and bv_fopen_write2.
//
// A record's payload never exceeds BV_MAX_RECORD bytes (the socket header
// holds a 16-bit length): a save that would pass it sets the sticky error -17
// and the field is not written.
#pragma once
#include <cstdint>

enum {
    BV_READ = 0x1,
    BV_WRITE = 0x2,
    BV_SOCKET = 0x10,
    BV_PARTIAL = 0x20,    // partial transfers allowed (non-blocking socket)
    BV_RECEIVING = 0x100, // a record's payload is being received
    BV_U16LEN = 0x1000,   // file with 16-bit length prefixes
    BV_INDEXED = 0x2000   // file with an offset index
};

enum {
    BV_TAG_INT32 = 0x0004,
    BV_TAG_UINT32 = 0x0014,
    BV_TAG_INT64 = 0x0008,
    BV_TAG_UINT64 = 0x0018,
    BV_TAG_FLOAT = 0x0040,
    BV_TAG_DOUBLE = 0x0020,
    BV_TAG_STR = 0x1001,
    BV_TAG_BIN = 0x1011,
    BV_TAG_ARR_U16 = 0x1012
};

#define BV_SOCK_MAGIC 0xBDFA2009u
#define BV_FILE_MAGIC 0xBDFA2010u
#define BV_FILE_MAGIC_INDEXED 0xBDFD2010u
#define BV_FILE_MAGIC_U16 0xBDFA2009u
#define BV_MAX_RECORD 65535u
// Total time that finishing one socket send may take when send_limit is 0.
#define BV_SEND_LIMIT_MS 5000u

struct bv_st {
    uint32_t flags;
    int32_t error;      // sticky: the first failure
    int32_t fd;         // record file
    int32_t sock;       // socket
    uint32_t data_end;  // file: offset behind the last record
    uint32_t position;  // file: offset of the next record's length prefix
    uint32_t *index;    // file: record offsets (owned)
    uint32_t index_capacity;
    uint32_t count;     // file: records in the file / written; socket: records sent
    uint8_t *buffer;    // payload being built or received (owned)
    uint32_t length;    // payload bytes in buffer
    uint32_t read_pos;  // offset in buffer of the next field to load
    uint32_t capacity;
    uint8_t *pending;   // socket: record whose sending is being finished (owned)
    uint32_t pending_length;
    uint32_t pending_sent;
    uint32_t pending_capacity;
    uint16_t rec_type;
    uint8_t header[10];     // the last socket header received
    uint32_t send_timeout;  // ms of each wait while finishing a send; 0: 100
    // Finishing a send gives up (sticky -18) after send_limit ms in all
    // (0: BV_SEND_LIMIT_MS), or as soon as *stop is non-zero.
    uint32_t send_limit;
    const volatile int *stop;
    uint32_t header_got;  // socket read: header bytes received so far
    // Socket write with partial transfers: non-zero makes sends never wait.
    // What the socket does not take at once is kept in pending (the backlog,
    // pending_sent .. pending_length) and sent by later writes and by
    // bv_flush_sock; a record that would make the backlog pass this many
    // bytes fails with the sticky -18.
    uint32_t backlog_limit;
};

// For tests: the clock (monotonic ms) of the send limit; NULL restores the
// system's. Returns the one set before.
typedef int64_t (*bv_clock_fn)(void);
bv_clock_fn bv_set_clock(bv_clock_fn now_ms);

// Saves: append one field to the payload. 0, -1, -9 no memory, -17 the
// record would pass BV_MAX_RECORD (sticky), or the sticky error.
int bv_save_int32(bv_st *bv, int32_t v);
int bv_save_uint32(bv_st *bv, uint32_t v);
int bv_save_int64(bv_st *bv, int64_t v);
int bv_save_uint64(bv_st *bv, uint64_t v);
int bv_save_float(bv_st *bv, float v);
int bv_save_double(bv_st *bv, double v);
int bv_save_str(bv_st *bv, const char *s);
int bv_save_bin(bv_st *bv, const void *data, int count);
int bv_save_arr_uint16(bv_st *bv, const uint16_t *arr, int count);

// Loads: take the next field. -17 (sticky) for a wrong tag or a field that
// does not fit in the payload.
int bv_load_int32(bv_st *bv, int32_t *v);
int bv_load_uint32(bv_st *bv, uint32_t *v);
int bv_load_int64(bv_st *bv, int64_t *v);
int bv_load_uint64(bv_st *bv, uint64_t *v);
int bv_load_float(bv_st *bv, float *v);
int bv_load_double(bv_st *bv, double *v);
// buf with *size (bytes), or out for a new copy (freed with free()). -22 (not
// sticky) with *size = bytes needed when buf is too small. The string is
// always NUL-terminated; *size becomes its length without the NUL.
int bv_load_str(bv_st *bv, char *buf, char **out, int *size);
int bv_load_bin(bv_st *bv, void *buf, void **out, int *size);
// Sizes in elements.
int bv_load_arr_uint16(bv_st *bv, uint16_t *arr, uint16_t **out, int *count);
int bv_load_skip_field(bv_st *bv);

// Socket records.
int bv_write_record_sock(bv_st *bv);
// Sends what the backlog holds as far as the socket takes it now (never
// waits): 0 when the backlog is empty, -4 when some is left, -18 (sticky)
// when the socket failed.
int bv_flush_sock(bv_st *bv);
// Bytes waiting in the backlog.
uint32_t bv_backlog(const bv_st *bv);
int bv_read_record_sock(bv_st *bv);

// Record files.
int bv_fopen_write2(bv_st *bv, const char *path, uint32_t flags);
int bv_write_record(bv_st *bv);
int bv_fclose2(bv_st *bv, int flags);
int bv_fopen_read(bv_st *bv, const char *path);
int bv_read_record2(bv_st *bv, int n);
int bv_fseek(bv_st *bv, uint32_t offset);
long bv_ftell(const bv_st *bv);
int bv_free(bv_st *bv);
