/*
 * Velmora: converts documents between JSON and XML.
 *
 * JSON becomes JSONx (one element per value, member keys in "name"
 * attributes); XML becomes one line of compact JSON that mirrors the
 * element tree.  Every function is synchronous, keeps no state between
 * calls and may be called from several threads at once.
 *
 * No function of this header throws or aborts on bad input: every failure
 * is reported through the return value.
 */
#ifndef VELMORA_H
#define VELMORA_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(VELMORA_BUILDING_DLL)
#    define VELMORA_API __declspec(dllexport)
#  elif defined(VELMORA_STATIC)
#    define VELMORA_API
#  else
#    define VELMORA_API __declspec(dllimport)
#  endif
#  define VELMORA_CALL __cdecl
#else
#  define VELMORA_API __attribute__((visibility("default")))
#  define VELMORA_CALL
#endif

#include "velmora_version.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- The two file conversions ------------------------------------------ */

/* Converts the JSON file at input_path into a JSONx file at output_path.
 * Returns 1 when both files could be opened and the output was written
 * completely, else 0.  Text that is not a JSON object or array still gives
 * 1 and a file holding only the XML header line. */
VELMORA_API int32_t VELMORA_CALL ConvertJson2XML(const char* input_path, const char* output_path);

/* Converts the XML file at input_path into one line of compact JSON at
 * output_path.  A file that opens with a UTF-16 byte-order mark or with
 * "<" in two bytes is read as UTF-16 (the text ends at U+0000 or U+001A,
 * CR LF reads as LF) and converted as its UTF-8 form would be; any other
 * file is read as bytes.  Returns 1 on success, 0 when a file cannot be opened or
 * written or the XML is malformed; on 0 the output path is left untouched
 * unless writing it failed part-way (a full disk, or memory running out
 * while the JSON is written from the parsed tree). */
VELMORA_API int32_t VELMORA_CALL ConvertXML2Json(const char* input_path, const char* output_path);

/* ---- Detailed results --------------------------------------------------- */

typedef enum velmora_status {
    VELMORA_OK = 0,
    VELMORA_ERROR_ARGUMENT = 1, /* a null pointer where a value is needed   */
    VELMORA_ERROR_INPUT = 2,    /* the input cannot be opened or read       */
    VELMORA_ERROR_OUTPUT = 3,   /* the output cannot be opened or written   */
    VELMORA_ERROR_SYNTAX = 4,   /* malformed XML; see velmora_xml_error     */
    VELMORA_ERROR_MEMORY = 5,   /* the result does not fit in memory        */
    VELMORA_ERROR_INTERNAL = 6, /* an unexpected failure inside the library */
    VELMORA_ERROR_FORMAT = 7,   /* a format outside velmora_xml_format      */
    VELMORA_ERROR_KEY = 8,      /* a key the dialect cannot write; see
                                   velmora_json_report                      */
    VELMORA_NO_ROOT = 9,        /* not a failure: converted, but the JSON
                                   root could not be read, so the output
                                   holds only the XML header (only the
                                   _report and _ex functions tell it)       */
    VELMORA_CANCELLED = 10,     /* the caller's cancel flag was set; what
                                   the call created is removed again        */
    VELMORA_OUTPUT_EXISTS = 11, /* VELMORA_NO_CLOBBER: the output exists and
                                   was left as it is; nothing was read      */
    VELMORA_ERROR_UNFAITHFUL = 12 /* VELMORA_STRICT: the output could not
                                   carry the input faithfully (see
                                   velmora_report.warnings); nothing was
                                   written                                  */
} velmora_status;

/* Where and why an XML text was refused. */
typedef struct velmora_xml_error {
    char message[64];    /* the parser's message, e.g. "expected >", NUL-terminated */
    size_t offset;       /* byte offset of the error position in the text          */
    size_t line;         /* 1-based line of that position in the text as written
                            (lines end with LF); for "invalid numeric character
                            entity", the line of the reference's '&'              */
    size_t column;       /* 1-based column of the same byte, counted in bytes     */
} velmora_xml_error;

/* A short description of a status, e.g. "cannot open input". */
VELMORA_API const char* VELMORA_CALL velmora_status_text(velmora_status status);

/* The library's version as "MAJOR.MINOR.PATCH". */
VELMORA_API const char* VELMORA_CALL velmora_version(void);

/* ---- Files, with the reason of a failure -------------------------------- */

/* When one of these functions, or ConvertJson2XML or ConvertXML2Json,
 * fails because of a file (VELMORA_ERROR_INPUT or VELMORA_ERROR_OUTPUT),
 * errno - on Windows GetLastError() - holds the system's reason for the
 * open, read or write that failed, as in the C library (e.g. ENOENT,
 * EACCES, ENOSPC), or 0 where the system gave none.  After any other
 * result it is unspecified.
 *
 * Every file function writes its output as velmora_json2xml_file_ex
 * tells below; so input and output may be the same file, by any name, and
 * a failed or interrupted call leaves an existing output as it was.  An
 * output the caller may not write is refused before the input is read. */

/* As ConvertJson2XML, but tells why a conversion failed.  A path "-"
 * stands for standard input or standard output. */
VELMORA_API velmora_status VELMORA_CALL velmora_json2xml_file(const char* input_path, const char* output_path);

/* As ConvertXML2Json, but tells why a conversion failed; on
 * VELMORA_ERROR_SYNTAX fills *error (which may be null) with the position
 * counted in the text after its line ends were read (for a UTF-16 file,
 * the offset is in the file's bytes as they are).  "-" as in
 * velmora_json2xml_file. */
VELMORA_API velmora_status VELMORA_CALL velmora_xml2json_file(const char* input_path, const char* output_path,
                                                   velmora_xml_error* error);

/* ---- In memory ---------------------------------------------------------- */

/* Converts size bytes of JSON text at input (cut at its first NUL byte) to
 * JSONx.  On VELMORA_OK *output points to a new buffer of *output_size bytes
 * (plus a terminating NUL not counted), to be released with velmora_free.
 * No line-end translation takes place: lines end with LF.  On every
 * failure of an in-memory function *output is null and *output_size 0
 * (those of the two pointers that are not null). */
VELMORA_API velmora_status VELMORA_CALL velmora_json_to_xml(const char* input, size_t size, char** output,
                                                 size_t* output_size);

/* Converts size bytes of XML text at input (the text ends at its first NUL
 * byte) to compact JSON, without a line end.  A text that opens with a
 * UTF-16 byte-order mark (either order) or with "<" in two bytes (3C 00 or
 * 00 3C) is UTF-16: it ends at size or at its first U+0000 and is decoded
 * to UTF-8 first; so the first two bytes are read whenever size is 2 or
 * more.  Output as for velmora_json_to_xml.  On VELMORA_ERROR_SYNTAX fills
 * *error when not null. */
VELMORA_API velmora_status VELMORA_CALL velmora_xml_to_json(const char* input, size_t size, char** output,
                                                 size_t* output_size, velmora_xml_error* error);

/* Releases a buffer returned by the in-memory functions; null is ignored. */
VELMORA_API void VELMORA_CALL velmora_free(char* output);

/* ---- The XML dialects ---------------------------------------------------- */

/* The XML written for JSON.  Every other function writes JSONx. */
typedef enum velmora_xml_format {
    VELMORA_FORMAT_JSONX = 1,          /* <json:number name="k">1</json:number>        */
    VELMORA_FORMAT_JELEMENT = 2,       /* <j son="n:k">1</j>                           */
    VELMORA_FORMAT_JELEMENT_VALUE = 3, /* <j son="n:k" k="1">1</j>: the value again    */
    VELMORA_FORMAT_NAMED = 4           /* <k type="json:number" name="k">1</k>; array
                                          elements are <JsonItem type="...">           */
} velmora_xml_format;

/* As velmora_json2xml_file, in the given dialect; VELMORA_ERROR_FORMAT for
 * a format outside the enumeration.  VELMORA_FORMAT_NAMED writes keys as
 * element names and VELMORA_FORMAT_JELEMENT_VALUE as attribute names, each
 * byte other than an ASCII letter or digit written as '_'; a document
 * with a key that would still not make a well-formed name (one starting
 * with a digit; in VELMORA_FORMAT_JELEMENT_VALUE also "son" and "xmlns")
 * gives VELMORA_ERROR_KEY, and no output is opened. */
VELMORA_API velmora_status VELMORA_CALL velmora_json2xml_file_format(const char* input_path, const char* output_path,
                                                          velmora_xml_format format);

/* As velmora_json_to_xml, in the given dialect; VELMORA_ERROR_FORMAT for a
 * format outside the enumeration, VELMORA_ERROR_KEY as for
 * velmora_json2xml_file_format. */
VELMORA_API velmora_status VELMORA_CALL velmora_json_to_xml_format(const char* input, size_t size, char** output,
                                                        size_t* output_size, velmora_xml_format format);

/* ---- Knowing what a JSON text gave ---------------------------------------- */

/* What the _report functions tell besides their status. */
typedef struct velmora_json_report {
    size_t offset;   /* VELMORA_NO_ROOT: the furthest byte the reader examined
                        (in the text as read: after the file's line-end
                        translation, or the caller's buffer); the text's size
                        when it ran into the end                             */
    size_t line;     /* 1-based line of that byte; lines end with LF          */
    size_t column;   /* 1-based column, counted in bytes                      */
    size_t key_size; /* VELMORA_ERROR_KEY: the refused key's length in bytes  */
    char key[256];   /* its first bytes (at most 255), NUL-terminated         */
} velmora_json_report;

/* As velmora_json2xml_file_format, but a text whose root could not be read
 * (malformed, a bare value rather than an object or array, a number too
 * large) gives VELMORA_NO_ROOT instead of VELMORA_OK, its header-only
 * output written just the same.  *report (which may be null) is filled for
 * VELMORA_NO_ROOT and VELMORA_ERROR_KEY and zeroed for every other status.
 * "-" as in velmora_json2xml_file. */
VELMORA_API velmora_status VELMORA_CALL velmora_json2xml_file_report(const char* input_path, const char* output_path,
                                                          velmora_xml_format format, velmora_json_report* report);

/* As velmora_json_to_xml_format, with VELMORA_NO_ROOT and *report as for
 * velmora_json2xml_file_report; on VELMORA_NO_ROOT *output holds the
 * header-only result, to be released with velmora_free. */
VELMORA_API velmora_status VELMORA_CALL velmora_json_to_xml_report(const char* input, size_t size, char** output,
                                                        size_t* output_size, velmora_xml_format format,
                                                        velmora_json_report* report);

/* ---- Options and reports: how the file functions grow -------------------- */

/* Each structure starts with its own size, which the caller sets to
 * sizeof as it was built: the library reads and writes only that many
 * bytes, so that a caller built against an older header, with fewer
 * fields, keeps working when fields are added at the end.  Fields that a
 * caller's size leaves out take their defaults.  A size smaller than the
 * `size` field itself gives VELMORA_ERROR_ARGUMENT. */

/* Flags of velmora_options.flags. */
#define VELMORA_STRICT 0x1u      /* json2xml: a text whose root cannot be read
                                    gives VELMORA_NO_ROOT and no output at all
                                    (an existing output keeps its bytes)     */
#define VELMORA_NO_CLOBBER 0x2u  /* an existing output is left as it is:
                                    VELMORA_OUTPUT_EXISTS, before anything is
                                    read; one that appears while the call
                                    runs is not replaced either             */
#define VELMORA_LF 0x4u          /* files and standard output get LF line
                                    ends instead of CR LF (in memory, lines
                                    always end with LF)                     */

/* With VELMORA_STRICT, a call that would give any warning (see
 * velmora_warning_kind) gives VELMORA_ERROR_UNFAITHFUL instead, and
 * xml2json also refuses a text that is not well-formed XML 1.0
 * (VELMORA_ERROR_SYNTAX); in both cases no output is opened at all,
 * standard output included. */

/* How json2xml writes the numbers it accepts.  Which texts are accepted,
 * refused or give VELMORA_NO_ROOT is the same in every mode. */
typedef enum velmora_number_mode {
    VELMORA_NUMBERS_FIXED16 = 0,  /* 16 significant digits (the default)     */
    VELMORA_NUMBERS_SHORTEST = 1, /* the shortest digits that read back as
                                     the same double                         */
    VELMORA_NUMBERS_SOURCE = 2    /* the number's text as written when it is
                                     a JSON number, else as SHORTEST          */
} velmora_number_mode;

/* How xml2json treats a declared encoding. */
typedef enum velmora_encoding_mode {
    VELMORA_ENCODING_AS_IS = 0,   /* bytes copied as they are (the default);
                                     a warning when the declaration names an
                                     8-bit encoding and bytes from 0x80 up
                                     occur                                   */
    VELMORA_ENCODING_DECLARED = 1, /* ISO-8859-1, US-ASCII and windows-1252
                                     transcoded to UTF-8; any other declared
                                     encoding refused                        */
    VELMORA_ENCODING_UTF8 = 2     /* the text is UTF-8 whatever it declares
                                     (text a host already decoded, such as a
                                     Python str): not transcoded nor read as
                                     UTF-16, no warning nor refusal for its
                                     declaration                             */
} velmora_encoding_mode;

/* How jsonx2json reads a member's key from its attribute (after XML's
 * references are decoded). */
typedef enum velmora_names_mode {
    VELMORA_NAMES_JSON = 0,  /* as JSON string content, which is how Velmora
                                writes keys: a\&quot;b is a"b, a\/b is a/b
                                (the default)                             */
    VELMORA_NAMES_PLAIN = 1  /* the attribute's text is the key as it
                                stands                                    */
} velmora_names_mode;

/* velmora_options.indent: a tab per level instead of spaces. */
#define VELMORA_INDENT_TAB (-1)

typedef struct velmora_options {
    size_t size;                /* sizeof(velmora_options)                   */
    velmora_xml_format format;  /* json2xml: the dialect; 0 means JSONx.
                                   jsonx2json: the dialect read; 0 means the
                                   one the document shows                  */
    uint32_t flags;             /* VELMORA_STRICT, VELMORA_NO_CLOBBER        */
    /* When not null, read (as a relaxed atomic load) at least once per MiB
     * read, parsed and written, and whenever a read or write is
     * interrupted by a signal (EINTR): once non-zero, the call stops,
     * removes what it created and returns VELMORA_CANCELLED.  A signal
     * handler or another thread may set it. */
    const int* cancel;
    /* When not null, part of the name of every temporary file the call
     * makes (".NAME.velmora-TAG-UNIQUE.tmp"), in place of the process id,
     * so that a caller can find those of a run that died; 1 to 64 bytes
     * of ASCII letters, digits, '-', '_' and '.', else
     * VELMORA_ERROR_ARGUMENT. */
    const char* temporary_tag;
    velmora_number_mode numbers;     /* json2xml                           */
    velmora_encoding_mode encoding;  /* xml2json and jsonx2json            */
    /* xml2json and jsonx2json: 0 for one line of compact JSON (the
     * default); 1 to 8 for
     * that many spaces per level, VELMORA_INDENT_TAB for a tab, one member
     * or element per line; anything else gives VELMORA_ERROR_ARGUMENT.   */
    int indent;
    velmora_names_mode names;        /* jsonx2json                         */
} velmora_options;

/* What a conversion could not carry faithfully into its output.  Each
 * kind is a slot of velmora_report.warnings. */
typedef enum velmora_warning_kind {
    /* JSON to XML */
    VELMORA_WARNING_XML_CHARACTER = 0,  /* a character XML 1.0 cannot carry,
                                           even as a reference (C0 controls
                                           other than TAB, LF, CR; U+FFFE,
                                           U+FFFF) in a key or string      */
    VELMORA_WARNING_NOT_UTF8 = 1,       /* bytes that are not UTF-8 (both
                                           directions)                      */
    VELMORA_WARNING_SURROGATE = 2,      /* an unpaired surrogate escape, or a
                                           reference to a surrogate         */
    VELMORA_WARNING_AFTER_ROOT = 3,     /* text after the root that was not
                                           converted (both directions)      */
    VELMORA_WARNING_DUPLICATE_KEY = 4,  /* an object key given twice: the
                                           last value kept                  */
    VELMORA_WARNING_NUMBER = 5,         /* a number whose written text reads
                                           back as a different double       */
    /* XML to JSON */
    VELMORA_WARNING_VALUE_CUT = 6,      /* a value cut at a reference to
                                           U+0000                           */
    VELMORA_WARNING_REPEATED_ATTRIBUTE = 7, /* an attribute name given twice
                                           in one element                   */
    VELMORA_WARNING_ENTITY = 8,         /* an entity reference left as it was
                                           written                          */
    VELMORA_WARNING_ENCODING = 9,       /* bytes of a declared encoding copied
                                           unconverted: the JSON is not
                                           UTF-8                            */
    /* JSONx to JSON (which also tells XML_CHARACTER, NOT_UTF8, SURROGATE,
     * AFTER_ROOT and ENCODING) */
    VELMORA_WARNING_FOREIGN_ATTRIBUTE = 10, /* an attribute the dialect does
                                           not define, ignored (namespace
                                           declarations and xsi: attributes
                                           are not counted)                 */
    VELMORA_WARNING_DUPLICATE_MEMBER = 11, /* an object key given twice:
                                           each member written as it stands */
    VELMORA_WARNING_KINDS = 12          /* kinds known to this header        */
} velmora_warning_kind;

/* Room in velmora_report for kinds that later versions add. */
#define VELMORA_WARNING_SLOTS 32

/* One kind's warnings: how many, and where the first one is, counted as
 * the position fields of velmora_xml_error count. */
typedef struct velmora_warning {
    size_t count;
    size_t offset;
    size_t line;
    size_t column;
} velmora_warning;

/* A fixed description of a warning kind, e.g. "duplicate key", or null
 * for a number that names none. */
VELMORA_API const char* VELMORA_CALL velmora_warning_text(int kind);

typedef struct velmora_report {
    size_t size;                 /* sizeof(velmora_report)                   */
    /* VELMORA_ERROR_INPUT and VELMORA_ERROR_OUTPUT: the system's reason,
     * errno or on Windows GetLastError(); 0 where it gave none.           */
    unsigned long system_error;
    int input_opened;            /* VELMORA_ERROR_INPUT: 1 when the input
                                    opened but could not be read            */
    int output_existed;          /* the output path named an existing file:
                                    replaced on success, kept as it was on
                                    VELMORA_OUTPUT_EXISTS                   */
    velmora_xml_error xml_error; /* xml2json, VELMORA_ERROR_SYNTAX           */
    velmora_json_report json;    /* json2xml, VELMORA_NO_ROOT and
                                    VELMORA_ERROR_KEY                        */
    /* VELMORA_ERROR_OUTPUT after the whole result was written to a
     * temporary file but copying it over the output failed part-way (the
     * output's old bytes are then lost): that file, kept, holds the whole
     * result.  Its path is in `kept` (NUL-terminated, cut to 4095 bytes),
     * its length in kept_size; 0 and "" otherwise.                       */
    size_t kept_size;
    char kept[4096];
    /* Every call: what its output could not carry, slot by kind (all zero
     * when nothing).  A call with warnings still gives VELMORA_OK (or
     * VELMORA_NO_ROOT), but VELMORA_ERROR_UNFAITHFUL with VELMORA_STRICT. */
    velmora_warning warnings[VELMORA_WARNING_SLOTS];
    /* json2xml, VELMORA_NO_ROOT: why the root could not be read, a fixed
     * text such as "expected a value" (NUL-terminated); "" otherwise.    */
    char reason[64];
} velmora_report;

/* As velmora_json2xml_file_report and velmora_xml2json_file, with options
 * (null: the defaults) and a report (may be null).  Both always tell
 * VELMORA_NO_ROOT for a header-only JSONx result.
 *
 * How the output is written, whatever it is:
 *  - an existing output this process may not open for writing is refused
 *    before the input is read (VELMORA_ERROR_OUTPUT with the reason; a
 *    symbolic link is followed only as far as that open follows it, so a
 *    loop gives ELOOP and a protected link in a sticky folder EACCES);
 *  - standard output ("-"), a device, FIFO or socket, and a descriptor
 *    link such as /dev/stdout or /dev/fd/N, are opened and written
 *    directly once the conversion is done, truncated as an ordinary open
 *    does; VELMORA_NO_CLOBBER does not apply to them;
 *  - every other output is first written whole to a new temporary file
 *    beside the file reached, made with an exclusive create;
 *  - an absent output (or the path a dangling link names) is put in place
 *    without replacing a file that appeared meanwhile: that file is then
 *    replaced as an existing output, or with VELMORA_NO_CLOBBER left alone
 *    (VELMORA_OUTPUT_EXISTS);
 *  - an existing one (reached through a symbolic link, which stays a link)
 *    is replaced by rename, keeping its permission bits, owner, group,
 *    user extended attributes and access ACL; where a rename cannot keep
 *    it (several links, a mount, another owner, a folder where no file can
 *    be made, on Windows a file held open without delete sharing), the
 *    complete temporary (made in TMPDIR, or the system's temporary folder,
 *    when that folder takes none) is copied over it instead; a copy that
 *    fails part-way keeps that temporary and names it in report->kept;
 *  - only files this call created are ever removed.
 * The temporary file reaches the disk before it replaces an existing file
 * (by rename or copy), not before it becomes an absent output.  With a
 * cancel flag, VELMORA_CANCELLED may
 * come at any point before the copy over an existing file starts, which
 * then always ends. */
VELMORA_API velmora_status VELMORA_CALL velmora_json2xml_file_ex(const char* input_path, const char* output_path,
                                                      const velmora_options* options, velmora_report* report);
VELMORA_API velmora_status VELMORA_CALL velmora_xml2json_file_ex(const char* input_path, const char* output_path,
                                                      const velmora_options* options, velmora_report* report);

/* The in-memory conversions with options (null: the defaults) and a
 * report (may be null); output as for velmora_json_to_xml.  Of the
 * options, cancel, format, numbers, encoding, indent and VELMORA_STRICT
 * apply (the others are ignored); of the report, warnings, reason,
 * xml_error and json.  On VELMORA_NO_ROOT *output holds the header-only
 * JSONx; on VELMORA_ERROR_UNFAITHFUL it is null. */
VELMORA_API velmora_status VELMORA_CALL velmora_json_to_xml_ex(const char* input, size_t size,
                                                    const velmora_options* options, char** output,
                                                    size_t* output_size, velmora_report* report);
VELMORA_API velmora_status VELMORA_CALL velmora_xml_to_json_ex(const char* input, size_t size,
                                                    const velmora_options* options, char** output,
                                                    size_t* output_size, velmora_report* report);

/* ---- JSONx back to JSON ------------------------------------------------ */

/* JSONx, or one of its sister dialects (velmora_xml_format), read back
 * into the JSON it stands for: compact JSON (or indented, as
 * options->indent asks), members in document order, strings escaped as
 * the xml2json output escapes them.  Velmora's own documents in every
 * dialect come back as the JSON they were written from; see
 * docs/format.md for what else is read.  A document this reading refuses
 * gives VELMORA_ERROR_SYNTAX with report->xml_error (message, offset,
 * line, column); one without a root element too ("no root element").
 * Of the options, format (0: detected), names, encoding, indent, cancel
 * and VELMORA_STRICT apply (VELMORA_STRICT: only well-formed XML, every
 * member named, and no warning, else VELMORA_ERROR_SYNTAX or
 * VELMORA_ERROR_UNFAITHFUL); numbers are copied as written, whatever
 * options->numbers says.  Output and failures as for
 * velmora_xml_to_json_ex. */
VELMORA_API velmora_status VELMORA_CALL velmora_jsonx_to_json(const char* input, size_t size,
                                                   const velmora_options* options, char** output,
                                                   size_t* output_size, velmora_report* report);

/* The same from the file at input_path to output_path, read and written
 * as velmora_xml2json_file_ex reads and writes ("-" for the standard
 * streams; VELMORA_LF, VELMORA_NO_CLOBBER and temporary_tag apply). */
VELMORA_API velmora_status VELMORA_CALL velmora_jsonx2json_file(const char* input_path, const char* output_path,
                                                     const velmora_options* options, velmora_report* report);

#if defined(_WIN32)
/* ---- Any file name on Windows ------------------------------------------- */

/* The file functions with UTF-16 paths (wchar_t is 16 bits on Windows),
 * which name any file, also one whose name the ANSI code page cannot
 * spell: for hosts such as .NET's P/Invoke with CharSet.Unicode.  Each
 * behaves as the function of the same name without the W, whose narrow
 * paths are read in the ANSI code page (the OEM one after
 * SetFileApisToOEM), as the system's own ANSI file functions read them.
 * L"-" stands for a standard stream where "-" does.  velmora_report.kept
 * holds its path in UTF-8 here, in the ANSI code page for the narrow
 * functions. */
VELMORA_API int32_t VELMORA_CALL ConvertJson2XMLW(const wchar_t* input_path, const wchar_t* output_path);
VELMORA_API int32_t VELMORA_CALL ConvertXML2JsonW(const wchar_t* input_path, const wchar_t* output_path);
VELMORA_API velmora_status VELMORA_CALL velmora_json2xml_fileW(const wchar_t* input_path, const wchar_t* output_path);
VELMORA_API velmora_status VELMORA_CALL velmora_xml2json_fileW(const wchar_t* input_path, const wchar_t* output_path,
                                                    velmora_xml_error* error);
VELMORA_API velmora_status VELMORA_CALL velmora_json2xml_file_formatW(const wchar_t* input_path,
                                                           const wchar_t* output_path, velmora_xml_format format);
VELMORA_API velmora_status VELMORA_CALL velmora_json2xml_file_reportW(const wchar_t* input_path,
                                                           const wchar_t* output_path, velmora_xml_format format,
                                                           velmora_json_report* report);
VELMORA_API velmora_status VELMORA_CALL velmora_json2xml_file_exW(const wchar_t* input_path,
                                                       const wchar_t* output_path,
                                                       const velmora_options* options, velmora_report* report);
VELMORA_API velmora_status VELMORA_CALL velmora_xml2json_file_exW(const wchar_t* input_path,
                                                       const wchar_t* output_path,
                                                       const velmora_options* options, velmora_report* report);
VELMORA_API velmora_status VELMORA_CALL velmora_jsonx2json_fileW(const wchar_t* input_path,
                                                      const wchar_t* output_path,
                                                      const velmora_options* options, velmora_report* report);
#endif /* _WIN32 */

#ifdef __cplusplus
}
#endif

#endif /* VELMORA_H */
