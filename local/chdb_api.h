// The few functions of the ClickHouse engine library (libchdb) that the local server calls.
// The library ships without a header; these declarations follow its exported C interface.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Opaque handles: the library owns what they point to.
struct chdbResultHandle {
    void* internal;
};
struct chdbConnectionHandle {
    void* internal;
};
struct chdbInsertHandle {
    void* internal;
};
using chdbConnection = chdbConnectionHandle*;
using chdbInsertStream = chdbInsertHandle*;

// Success is 0, failure 1.
using chdbState = int;

// What a statement does, as the engine's parser classifies it.
enum chdbQueryClass : uint32_t {
    chdbReadOnly = 0,
    chdbMutating = 1,
    chdbMutatingGlobal = 2,
    chdbControl = 3,
    chdbUnknown = 4,
};

struct chdbQueryAnalysis {
    uint32_t structSize;
    uint32_t statementCount;
    uint32_t flags;
    uint32_t queryClass;
};

// Opens a session; arguments are engine options ("--path=DIR") and per-session settings ("--NAME=VALUE").
chdbConnection* chdb_connect(int argc, char** argv);
void chdb_close_conn(chdbConnection* connection);

// Starts a streamed statement whose {name:Type} placeholders take the given values (escaped text form).
chdbResultHandle* chdb_stream_query_with_params_n(chdbConnection connection, const char* query, size_t query_len,
                                                  const char* format, size_t format_len,
                                                  const char* const* names, const size_t* name_lens,
                                                  const char* const* values, const size_t* value_lens,
                                                  size_t count);
// The next piece of a streamed answer; an empty piece ends it.
chdbResultHandle* chdb_stream_fetch_result(chdbConnection connection, chdbResultHandle* stream);
void chdb_stream_cancel_query(chdbConnection connection, chdbResultHandle* stream);

// Runs a whole statement at once.
chdbResultHandle* chdb_query_with_params_n(chdbConnection connection, const char* query, size_t query_len,
                                           const char* format, size_t format_len, const char* const* names,
                                           const size_t* name_lens, const char* const* values,
                                           const size_t* value_lens, size_t count);

// Streamed INSERT: the statement without its data, then the data in pieces.
chdbInsertStream chdb_stream_insert_with_params_n(chdbConnection connection, const char* query, size_t query_len,
                                                  const char* format, size_t format_len,
                                                  const char* const* names, const size_t* name_lens,
                                                  const char* const* values, const size_t* value_lens,
                                                  size_t count);
chdbState chdb_stream_append(chdbInsertStream stream, const void* data, size_t len);
chdbResultHandle* chdb_stream_done(chdbInsertStream stream);
const char* chdb_stream_insert_error(chdbInsertStream stream);
void chdb_destroy_insert_stream(chdbInsertStream stream);

void chdb_destroy_query_result(chdbResultHandle* result);
char* chdb_result_buffer(chdbResultHandle* result);
size_t chdb_result_length(chdbResultHandle* result);
double chdb_result_elapsed(chdbResultHandle* result);
uint64_t chdb_result_rows_read(chdbResultHandle* result);
uint64_t chdb_result_bytes_read(chdbResultHandle* result);
uint64_t chdb_result_storage_rows_read(chdbResultHandle* result);
uint64_t chdb_result_storage_bytes_read(chdbResultHandle* result);
uint64_t chdb_result_rows_written(chdbResultHandle* result);
uint64_t chdb_result_bytes_written(chdbResultHandle* result);
const char* chdb_result_error(chdbResultHandle* result);

chdbState chdb_classify_query_n(chdbConnection connection, const char* sql, size_t sql_len,
                                const char* target_database, size_t target_database_len,
                                chdbQueryAnalysis* analysis);

void chdb_set_signal_handlers_enabled(int enabled);
chdbState chdb_shutdown(void);
const char* chdb_version(void);
}
