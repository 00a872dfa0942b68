// The system's core library: lists, hashes, the error record, key-value files and processes.
// Every function that frees takes a null pointer.
#pragma once

#include <cstdio>

// The error record: what the last failed library call left behind.

enum {
    QLIBC_ERR_UNKNOWN = 0x0100,
    QLIBC_ERR_LOCKED = 0x0400,
    QLIBC_ERR_NO_SUCH_PATH = 0x0700,
    QLIBC_ERR_OPEN_FAILED = 0x0900,
    QLIBC_ERR_BAD_PARAMETERS = 0x0d00,
    QLIBC_ERR_NOT_FOUND = 0x2200,
    QLIBC_ERR_NO_SPACE = 0x2900,
    QLIBC_ERR_OUT_OF_DATE = 0x6100,
    QLIBC_ERR_BUSY = 0x6400,
    QLIBC_ERR_NO_SERVER = 0x9a00,
    QLIBC_ERR_IN_USE = 0xda00,
};

int QLIBCErrGet();
const char* QLIBCErrorGetFile();
int QLIBCErrorGetLine();
void QLIBCErrSetEx(int code, const char* file, int line);

// String lists. They grow past the capacity they were allocated with.

struct QLIBSZLIST {
    int count;
};

/// Null on failure; freed with QLIBCSzListFree.
QLIBSZLIST* QLIBCSzListAlloc(int capacity);
void QLIBCSzListFree(QLIBSZLIST* list);
/// Below 0 on failure.
int QLIBCSzListPush(QLIBSZLIST** list, const char* item);
/// Null when there is no such item. The text lives until the list changes.
const char* QLIBCSzListGet(const QLIBSZLIST* list, int index);
/// The index of the item, or -1.
int QLIBCSzListFind(const QLIBSZLIST* list, const char* item);
void QLIBCSzListRemoveAll(QLIBSZLIST* list);
/// Replaces an item. Below 0 on failure.
int QLIBCSzListSet(QLIBSZLIST** list, int index, const char* item);
/// Appends the pieces of the text between the separator's first character; their number, or below 0.
int QLIBCStrTok(const char* text, const char* separator, QLIBSZLIST** list);
/// The same with the empty pieces too.
int QLIBCStrSep(const char* text, const char* separator, QLIBSZLIST** list);
/// Writes the joined items into `*buffer`, a malloc'ed block of `*size` bytes that is enlarged when it is
/// too small. Below 0 on failure.
int QLIBCSzListJoin(const QLIBSZLIST* list, const char* separator, char** buffer, int* size);

// String hashes.

struct QLIBSZHASH;

/// Null on failure; freed with QLIBCSzHashFree.
QLIBSZHASH* QLIBCSzHashAlloc(int capacity);
void QLIBCSzHashFree(QLIBSZHASH* hash);
/// Below 0 on failure.
int QLIBCSzHashSetValue(QLIBSZHASH** hash, const char* key, const char* value);
/// Null when the key is absent. The text lives until the hash changes.
const char* QLIBCSzHashGetValue(const QLIBSZHASH* hash, const char* key);
/// Appends the keys to the list and returns their number; below 0 on failure.
int QLIBCSzHashEnumKey(const QLIBSZHASH* hash, QLIBSZLIST** keys);

// Lists of string hashes.

struct QLIBDLIST;

/// `compare` is for searches and may be null; `release` frees a hash with the list. Null on failure; freed
/// with QLIBCDListFree.
QLIBDLIST* QLIBCDListAlloc(int (*compare)(const QLIBSZHASH*, const QLIBSZHASH*),
                           void (*release)(QLIBSZHASH*));
void QLIBCDListFree(QLIBDLIST* list);
/// The list owns the hash from now on, unless the result is below 0.
int QLIBCDListAppend(QLIBDLIST* list, QLIBSZHASH* hash);
/// Visits the hashes in order. Below 0 as soon as a visit is.
int QLIBCDListForEach(const QLIBDLIST* list, int (*visit)(const QLIBSZHASH*, void*), void* data);

// Texts.

/// Turns ASCII letters into lower case. 0 on failure.
int QLIBCStrCaseLower(char* text);
/// Takes the blanks off both ends. Below 0 on failure.
int QLIBCStrTrimSpace(char* text, int flags);
/// Writes the text with the first `from` replaced: 1 when done, 0 when there is none, -1 when it does not
/// fit.
int QLIBCStrReplace(const char* text, const char* from, const char* to, char* result, int size);
/// As fgets(), without the line break.
char* QLIBCFgets(char* line, int size, FILE* file);

// Files. A key-value file has key="value" lines, which "[name]" lines may group into sections.

/// 1 when the file exists, else 0.
int QLIBCFileExist(const char* path);
/// 0, or -1 on failure.
int QLIBCFileTouch(const char* path);
/// 1 when the key was found, 0 when not, -1 when the file cannot be read. A long value is cut.
int QLIBCFileGetKeyValue(const char* path, const char* key, char* value, int size, int flags);
/// 1 when the key has that value, else 0. Nonzero flags ask for the value's case to be matched too.
int QLIBCFileCheckKeyValue(const char* path, const char* key, const char* value, int flags);
/// Creates the file when there is none. `format` is null or gives the line's form. -1 on failure.
int QLIBCFileSetKeyValue(const char* path, const char* key, const char* value, const char* format);
/// As QLIBCFileSetKeyValue, but only while the key has the value `expected`, or, for a null `expected`, while
/// the file has no such key (no file has none). Such a test and change are one step: of two calls that expect
/// the same value, only one sets its own. 1 when set, 0 when the key held something else, -1 on failure.
int QLIBCFileSetKeyValueIf(const char* path, const char* key, const char* expected, const char* value,
                           const char* format);
/// Sets a key of /etc/kovainfo.conf. Below 0 on failure.
int QLIBCINFOSetKeyValue(const char* key, const char* value);
/// The number of lines removed; -1 on failure.
int QLIBCFileRemoveKey(const char* path, const char* key);
/// Adds a section's keys to the hash and returns their number; -1 with QLIBC_ERR_OPEN_FAILED when there is
/// no such file or section.
int QLIBCFileGetSection(const char* path, const char* section, QLIBSZHASH** hash);

// What the model supports, from /etc.defaults/kovainfo.conf: nonzero for yes.

int QLIBCSupportGet(const char* key);
int QLIBCSupportRAID();
int QLIBCSupportRAIDGroup();
int QLIBCSupportSAS();
int QLIBCSupportESata();
/// Whether the bad-sector threshold may be changed.
int QLIBCSupportDebugDiskBadSectorWarning();
int QLIBCSupportDualhead();
int QLIBCSupportRootOnIsolatedDisk();

// Processes. No call runs a shell.

/// As fork(). The child has let go of the request's standard streams.
int QLIBCProcFork();
/// As QLIBCProcFork, for a child that nobody will wait for.
int QLIBCProcForkChildNoWait();

/// Run options: wait for the program, with default signals and none of the caller's descriptors.
constexpr int QLIBC_EXEC_DEFAULT = 187;

/// Runs a program with up to four arguments (null for the rest). Its exit status, or -1.
int QLIBCExec(const char* path, const char* first, const char* second, const char* third, const char* fourth);
/// Runs a program with the arguments up to a null pointer. Its exit status, or -1.
int QLIBCExecl(const char* path, int options, ...) __attribute__((sentinel));
/// The same with a null-terminated array of arguments, which may itself be null.
int QLIBCExecv(const char* path, const char* const* arguments, int options);
/// Runs a program and returns its output to read; null on failure. Closed with QLIBCPclose.
FILE* QLIBCPopen(const char* path, const char* mode, ...) __attribute__((sentinel));
int QLIBCPclose(FILE* output);
