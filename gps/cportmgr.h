// The port manager: the slots of every port record (slot 0 is the
// chart-plotter link), adding, deleting, starting, stopping and feeding
// ports, and the CPortManager element of the configuration file.
//
// Lock order: the manager's lock before a port's output-queue lock.
#pragma once
#include <mxml.h>
#include <pthread.h>

#include <cstdint>

#include "gps/cport.h"
#include "util/rc_hold.h"

struct nmea_conf_st;
struct comm_event_st;

// What the loader keeps of a CPort it cannot run, or cannot run as written,
// to write it back unchanged.
struct comm_port_kept_st {
    char *element;   // the whole CPort element (unknown type), or NULL
    char *addr_text; // an "addr" that is no IPv4 address, or NULL
    char *port_text; // a "port" that is no port number, or NULL: saved back
                     // while the port still has port_used, the number it got
    int32_t port_used;
};

// A CPort the loader could not load at all (no usable or a duplicate id,
// malformed, refused by the port set-up): written back as it came.
struct comm_port_orphan_st {
    char *element;  // the whole CPort element
    int32_t slot;   // the slot its id asked for, or -1; its id when that slot is free at save
    bool link;      // a chart-plotter link: the file has one, so no default is added
};

struct comm_mgr_st {
    uint32_t reserved;
    int32_t version;           // "ver" of CPortManager
    nmea_conf_st *conf;
    comm_port_st **ports;      // nslots slots, NULL when empty
    int32_t nslots;
    pthread_mutex_t lock;      // slot array; the dispatcher's multiplexing
    comm_port_kept_st *kept;   // nslots entries beside the slots
    comm_port_orphan_st *orphans; // CPort elements that could not be loaded
    int32_t norphans;
    // Kept by the functions below, never set by hand:
    bool live;                 // set up by commMgrInit and not yet freed
    pthread_t owner;           // the thread that set it up: alone it changes the slots
    pthread_t holder;          // the thread holding `lock` (commMgrLock), 0 when none
};

// `lock` is taken and let go only through these (or CommMgrLock), which
// note the thread that holds it: the slot accessors check it.
void commMgrLock(comm_mgr_st *mgr);
void commMgrUnlock(comm_mgr_st *mgr);
// 1 when the calling thread holds `lock`.
int commMgrLockHeld(const comm_mgr_st *mgr);
// 1 between commMgrInit and commMgrFree.
int commMgrLive(const comm_mgr_st *mgr);

// `lock` held for a scope (none for a NULL manager).
using CommMgrLock = ScopedHold<comm_mgr_st, commMgrLock, commMgrUnlock>;

// Runtime bits of comm_port_st::run_flags.
enum : uint32_t {
    CPORT_RUN_STARTED = 0x10000, // a thread was created and not yet collected
    CPORT_RUN_DETACHED = 0x1,    // that thread was given up on (not joinable)
    CPORT_RUN_COLLECTING = 0x2   // a caller is waiting for that thread's end
};

enum {
    COMM_MGR_MAX_ID = 1023,      // CPort ids above this (or negative) are skipped
    COMM_PORT_STOP_WAIT = 10     // seconds commMgrPortStop waits for a thread
};

// The calling thread becomes the manager's owner (the GUI thread).
int commMgrInit(comm_mgr_st *mgr, nmea_conf_st *conf);
int commMgrFree(comm_mgr_st *mgr);
// Only the owner (the thread that adds, deletes and loads ports) changes the
// slots, and always under `lock`; the slot array is reallocated when it
// grows and a record is freed when its port is deleted. The owner may call
// the accessors below as it is (they take `lock` for the read); any other
// thread only while it holds `lock`, keeping no pointer into the array or to
// a record past its unlock. With the checks on (tests), a call that breaks
// this ends the process with a message. Starting and stopping read the slot
// under `lock` themselves, so any thread may call them.
int commMgrGetNumPorts(comm_mgr_st *mgr);
comm_port_st *commMgrGetPort(comm_mgr_st *mgr, int i);
int commMgrGetState(comm_mgr_st *mgr, int i);
int commMgrAddPort(comm_mgr_st *mgr, comm_port_st *port);
// Refused (-23) while the port runs, or while its thread has not yet been
// collected: a caller collecting it uses the record without the lock.
int commMgrDeletePort(comm_mgr_st *mgr, int i);
// Holds `lock` for the start itself (a start only joins a thread that has
// already ended and creates a new one).
int commMgrPortStart(comm_mgr_st *mgr, int i);
// Starts every port without the start-off flag, in slot order (the
// dispatcher at its start): each slot is read and its port started under
// `lock`, one slot at a time, so ports added or deleted meanwhile are seen
// whole or not at all. 0, or -1 for a NULL manager.
int commMgrStartPorts(comm_mgr_st *mgr);
int commPortRun(comm_port_st *port);
// Asks the port to stop and waits up to the stop wait for its thread, with
// `lock` let go before the wait. The slot is read, and the port's thread
// claimed for collection, under `lock`; a port whose thread is claimed is not
// deleted until it has been collected.
int commMgrPortStop(comm_mgr_st *mgr, int i);
// Stops every port (the dispatcher at its end): one walk of the slots under
// `lock` asks each port to stop and claims its thread, then the threads are
// waited for, side by side, without it. The number of ports that did not
// stop within the stop wait (each is logged), or -1 for a NULL manager.
int commMgrStopPorts(comm_mgr_st *mgr);
// The caller holds `lock` (or is the owner).
int commMgrPortWrite(comm_mgr_st *mgr, int i, comm_event_st *event);
// Adds the default chart-plotter link in slot 0 when the manager holds no
// link at all: none in any slot, none kept from the file unloaded.
int commMgrSHCOMDefault(comm_mgr_st *mgr, nmea_conf_st *conf);

// Every CPort that cannot be loaded is logged (error level) with its reason
// and kept: commMgrSave writes it back as it came. No port is placed in a
// slot above COMM_MGR_MAX_ID, so whatever is saved loads again.
int commMgrLoad(mxml_node_t *element, comm_mgr_st *mgr, nmea_conf_st *conf);
int commMgrSave(mxml_node_t *element, comm_mgr_st *mgr, nmea_conf_st *conf);
int commPortLoad(mxml_node_t *element, comm_port_st *port, nmea_conf_st *conf);
int commPortSave(mxml_node_t *element, comm_port_st *port);

// The port whose thread calls (NULL on any other thread): lets a log
// callback name the port a message is about.
comm_port_st *commPortCurrent(void);

// 1 while the port has a thread that was started and not yet collected.
int commPortThreadStarted(const comm_port_st *port);
// Seconds commMgrPortStop waits (tests shorten it); below 1 restores 10.
void commMgrSetStopWait(int seconds);
