// Seams for the quit path's tests: no interface of the application declares
// these, and only the tests (and the file that defines them) include this
// header.
#pragma once

class commQuitSave;

// How many threads wait in commQuitSave::Wait or Make for the save to end, now.
int commQuitSaveWaiting(commQuitSave &save);
