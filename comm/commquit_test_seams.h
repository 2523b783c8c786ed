// Seams for the quit path's tests: no interface of the application declares
// these, and only the tests (and the file that defines them) include this
// header.
#pragma once
#include <chrono>

class commQuitSave;

// How many threads wait in commQuitSave::Wait or Make for the save to end, now.
int commQuitSaveWaiting(commQuitSave &save);

// True when a waiter could see the save's end at this moment: its lock is
// free and the state is final. Never waits.
bool commQuitSaveEndSeen(commQuitSave &save);
// Called (NULL: nothing) on the thread that ends a save, once its state is
// final and before the waiters are told: the last moment that thread still
// uses the record.
void commQuitSaveSetEndHook(void (*hook)(commQuitSave &save));

// The start from which the last guard counts, when a quit has been asked for
// since the last stand-down (armed or not): true, with the start in *start.
bool commQuitGuardStart(std::chrono::steady_clock::time_point *start);
