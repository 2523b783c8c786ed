# Sourced by the scripts that run the window tests on a busy machine
# (census.sh, suite-under-load.sh): their X server, their niceness and the
# busy loops beside them. LOAD_NAME names the script in its messages.

# Window tests need a display: one virtual X server serves a whole run. It
# does not reset when its last client leaves (a test program connecting in
# that moment would find no display), and no key repeats itself (-r; one
# turned on again waits long): a test's key held down past the repeat delay
# (its typing tool starved on a busy machine) would type its character again.
XVFB=(xvfb-run -a -s "-screen 0 1440x900x24 -nolisten tcp -noreset -r -ardelay 3600000 -arinterval 3600000")

# The niceness the script runs at; nice -n adds to it, so a run at niceness N
# is started with nice -n $((N - OWN_NICE)).
OWN_NICE=$(nice)

# Exits with status 2, saying why, unless $1 is a niceness from 0 to 19 no
# lower than the script's own.
check_niceness() {
    if [[ ! "$1" =~ ^[0-9]+$ ]] || (($1 > 19)); then
        echo "$LOAD_NAME: -N: not a niceness from 0 to 19: $1" >&2
        exit 2
    fi
    if (($1 < OWN_NICE)); then
        echo "$LOAD_NAME: -N $1: below the script's own niceness $OWN_NICE" >&2
        exit 2
    fi
}

# The busy loops: $1 shells of their own, each spinning, at the script's own
# niceness; stop_busy_loops ends every one.
LOOP_PIDS=()
start_busy_loops() {
    local i
    for ((i = 0; i < $1; i++)); do
        sh -c 'while :; do :; done' &
        LOOP_PIDS+=($!)
    done
}
stop_busy_loops() {
    local p
    for p in "${LOOP_PIDS[@]}"; do kill "$p" 2>/dev/null; done
    for p in "${LOOP_PIDS[@]}"; do wait "$p" 2>/dev/null; done
    LOOP_PIDS=()
}
