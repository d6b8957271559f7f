/*
 * Morvane: hardware tests for a receipt printer, run through the host's port.
 *
 * The host owns the port. It opens it with its own port library and hands
 * Initialize() a table of that library's functions; the engine builds every
 * printer command byte by byte, writes it through that table, reads the
 * printer's replies and reports progress through a callback.
 *
 * Ownership:
 *   - The handle returned by Initialize() is owned by the host and released
 *     with Finalize(), which also nulls the host's copy.
 *   - The PortFunctionTable and the ProgressCallback with its user data stay
 *     the host's; they must stay valid for as long as the engine may use them
 *     (the table until Finalize(), the callback until it is unregistered).
 *
 * Threads:
 *   - The library starts no thread. Every call runs to its end on the
 *     calling thread; the progress callback and every port function are
 *     called on the thread that called DeviceTestPrint() or DrawerTest(),
 *     inside that call.
 *   - Separate handles share nothing. One handle runs one test at a time:
 *     do not call DeviceTestPrint()/DrawerTest() on one handle from two
 *     threads at once, nor Finalize() it while a call on it runs.
 *   - RegisterCallback()/UnregisterCallback() may be called from any thread,
 *     also from inside the callback; a change takes effect from the next
 *     report, and a report always sees a callback with its own user data.
 *
 * Every function that returns a code returns 1 for success or one of the
 * negative MORVANE_RESULT_* codes below; 0 is never returned.
 */
#ifndef MORVANE_MORVANE_H
#define MORVANE_MORVANE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MORVANE_VERSION_MAJOR 1
#define MORVANE_VERSION_MINOR 0

#if defined(_WIN32) && !defined(_WIN64)
#define MORVANE_CALL __stdcall
#else
#define MORVANE_CALL
#endif

#if defined(_WIN32)
#define MORVANE_EXPORT
#elif defined(__GNUC__)
#define MORVANE_EXPORT __attribute__((visibility("default")))
#else
#define MORVANE_EXPORT
#endif

/* Engine result codes. */
#define MORVANE_RESULT_SUCCESS            1     /* the operation succeeded */
#define MORVANE_RESULT_PORT_UNUSABLE      (-9999) /* PortReady is zero, port status 0x80000000, or a code no table lists */
#define MORVANE_RESULT_NULL_ARGUMENT      (-9998) /* a null handle, callback, user data or other required argument */
#define MORVANE_RESULT_MISSING_ARGUMENT   (-9997) /* builder code 1: a command without size, or a builder argument missing */
#define MORVANE_RESULT_UNSUPPORTED        (-9995) /* builder code 4, or an argument outside the accepted set (drawer, paper width, font) */
#define MORVANE_RESULT_BUILDER_CODE_8     (-9992) /* builder code 8 (no builder returns it) */
#define MORVANE_RESULT_MALFORMED_REPLY    (-9991) /* builder code 6: a printer reply without the expected form */
#define MORVANE_RESULT_NO_REPLY           (-64)   /* the printer sent no byte of a reply; port status 0x80000003 */
#define MORVANE_RESULT_PORT_FAILED        (-60)   /* port status 0x80000001 or 0x80000002 */
#define MORVANE_RESULT_PORT_ERROR         (-50)   /* port status 0x80000005 to 0x8000000A (busy retries used up included), or a reply for another setting */
#define MORVANE_RESULT_OUT_OF_MEMORY      (-45)   /* an allocation failed; builder code 2; port status 0x80000004 */
#define MORVANE_RESULT_BUILDER_CODE_7     (-24)   /* builder code 7 (no builder returns it) */
#define MORVANE_RESULT_BUFFER_TOO_SMALL   (-22)   /* builder code 3: a command buffer smaller than the command */
#define MORVANE_RESULT_BUILDER_CODE_5     (-7)    /* builder code 5 (no builder returns it) */

/* Port status codes, returned by the host's port functions. */
#define MORVANE_PORT_OK                   0x00000000u /* success */
#define MORVANE_PORT_UNUSABLE             0x80000000u /* the port may not be used */
#define MORVANE_PORT_FAILED_1             0x80000001u
#define MORVANE_PORT_FAILED_2             0x80000002u
#define MORVANE_PORT_NO_DATA              0x80000003u /* ReadPort: no data at present */
#define MORVANE_PORT_NO_MEMORY            0x80000004u
#define MORVANE_PORT_ERROR_5              0x80000005u
#define MORVANE_PORT_ERROR_6              0x80000006u
#define MORVANE_PORT_BUSY                 0x80000007u /* WritePort: busy; the count says what was taken */
#define MORVANE_PORT_ERROR_8              0x80000008u
#define MORVANE_PORT_ERROR_9              0x80000009u
#define MORVANE_PORT_ERROR_A              0x8000000Au

/* Units of the name area handed to GetPrinterName (520 bytes). */
#define MORVANE_PRINTER_NAME_UNITS        260

/* Opaque engine handle; null stands for no engine. */
typedef struct MorvaneEngine *MorvaneHandle;

/* Progress report: percent 0 to 100, and the user data registered with it. */
typedef void (MORVANE_CALL *ProgressCallback)(int32_t percent, void *userData);

/*
 * The host's port functions. Every function returns a port status code.
 * ReadPort: fills at most `capacity` (always 128) bytes of `area` and stores
 *   the count in `*received` (set to 0 before the call); `timeout` is -1.
 *   The engine reads one reply with up to 16 calls and no pause between
 *   them, so all waiting for the printer is ReadPort's: wait for the reply's
 *   first byte up to a deadline (2 s is plenty), then take what follows
 *   until a NUL (every text reply ends with one), a full area or a pause of
 *   a few character times, and return 0 with all of it. 0 with a count of 0
 *   ends the reply (-64 when nothing came), so a silent printer costs one
 *   wait; bytes with MORVANE_PORT_NO_DATA end it too. MORVANE_PORT_NO_DATA
 *   with no bytes is read again at once: answered before the printer could
 *   reply, 16 of them fail a healthy printer with -64; answered after a
 *   whole wait each, they make a silent printer cost 16 waits.
 * WritePort: writes from `bytes` (`count` >= 1) and stores how many it took
 *   in `*accepted` (set to 0 before the call), also with MORVANE_PORT_BUSY.
 * CheckPort: 0 lets a write begin.
 * GetPrinterName: on 0, `name` (260 units) holds a NUL-terminated UTF-16 name.
 */
typedef uint32_t (MORVANE_CALL *ReadPortFunction)(uint8_t *area, uint32_t capacity, uint32_t *received, int32_t timeout);
typedef uint32_t (MORVANE_CALL *WritePortFunction)(const uint8_t *bytes, uint32_t count, uint32_t *accepted, int32_t timeout);
typedef uint32_t (MORVANE_CALL *CheckPortFunction)(void);
typedef uint32_t (MORVANE_CALL *GetPrinterNameFunction)(uint16_t *name);

/*
 * A row of pointer-sized entries; the engine reads only the five named ones
 * and leaves the reserved ones to the port library. Entry numbers count
 * from 1. The engine keeps the table's address, never a copy.
 */
typedef struct PortFunctionTable {
    const void *PortReady;                 /* 1: non-null allows port use; never called */
    void *reserved2[8];                    /* 2 to 9 */
    ReadPortFunction ReadPort;             /* 10 */
    WritePortFunction WritePort;           /* 11 */
    void *reserved12[2];                   /* 12, 13 */
    CheckPortFunction CheckPort;           /* 14 */
    void *reserved15[10];                  /* 15 to 24 */
    GetPrinterNameFunction GetPrinterName; /* 25 */
} PortFunctionTable;

#ifdef __cplusplus
#define MORVANE_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define MORVANE_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

MORVANE_STATIC_ASSERT(offsetof(PortFunctionTable, PortReady) == 0 * sizeof(void *), "PortReady is entry 1");
MORVANE_STATIC_ASSERT(offsetof(PortFunctionTable, ReadPort) == 9 * sizeof(void *), "ReadPort is entry 10");
MORVANE_STATIC_ASSERT(offsetof(PortFunctionTable, WritePort) == 10 * sizeof(void *), "WritePort is entry 11");
MORVANE_STATIC_ASSERT(offsetof(PortFunctionTable, CheckPort) == 13 * sizeof(void *), "CheckPort is entry 14");
MORVANE_STATIC_ASSERT(offsetof(PortFunctionTable, GetPrinterName) == 24 * sizeof(void *), "GetPrinterName is entry 25");
MORVANE_STATIC_ASSERT(sizeof(PortFunctionTable) == 25 * sizeof(void *), "25 pointer-sized entries");

/* Creates an engine for the port table; null for a null table or no memory. */
MORVANE_EXPORT MorvaneHandle MORVANE_CALL Initialize(const PortFunctionTable *portTable);

/* Destroys the engine in *handle and nulls *handle; null or *handle null: nothing. */
MORVANE_EXPORT void MORVANE_CALL Finalize(MorvaneHandle *handle);

/* Registers or replaces the callback; -9998 for a null handle, callback or user data. */
MORVANE_EXPORT int32_t MORVANE_CALL RegisterCallback(MorvaneHandle handle, ProgressCallback callback, void *userData);

/* Removes the callback, if any; -9998 for a null handle. */
MORVANE_EXPORT int32_t MORVANE_CALL UnregisterCallback(MorvaneHandle handle);

/*
 * Confirming a test. 1 from DeviceTestPrint() or DrawerTest() means the port
 * took every byte, which may be no more than the host's buffers: the printer
 * may be off, out of paper or have its cover open. What the printer says
 * confirms it: after the test, on the same link, send the real-time status
 * requests 10 04 01 to 10 04 04 and read one byte for each, with the same
 * deadline as any reply. An answer shows the printer received all that was
 * sent before it; it has bits 1 and 4 set and bits 0 and 7 clear (0x12 when
 * all is well), and any other byte, or none, confirms nothing. The bits:
 *   10 04 01, the printer:    0x08 offline; 0x04 the drawer connector's
 *                             pin 3 is high (the drawer sensor)
 *   10 04 02, why offline:    0x04 cover open; 0x20 printing stopped at the
 *                             paper end; 0x40 an error (10 04 03 says which)
 *   10 04 03, which error:    0x04 mechanical; 0x08 autocutter;
 *                             0x20 unrecoverable; 0x40 auto-recoverable
 *   10 04 04, the paper:      0x0C paper near end (the page printed);
 *                             0x60 paper end
 * The README's host example reads replies and confirms a test this way.
 */

/* Prints the test page; progress 0, 10, ... 100. 1, or the first failing step's code. */
MORVANE_EXPORT int32_t MORVANE_CALL DeviceTestPrint(MorvaneHandle handle);

/* Kicks cash drawer 0 or 1; progress 0 and 100. 1, or the failing step's code. */
MORVANE_EXPORT int32_t MORVANE_CALL DrawerTest(MorvaneHandle handle, int32_t drawerNumber);

#ifdef __cplusplus
}
#endif

#endif /* MORVANE_MORVANE_H */
