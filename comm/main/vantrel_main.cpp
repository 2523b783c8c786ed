// Entry of the vantrel application.
#include "comm/commapp.h"

wxIMPLEMENT_APP_NO_MAIN(commApp);

int main(int argc, char **argv) { return commAppMain(argc, argv); }
