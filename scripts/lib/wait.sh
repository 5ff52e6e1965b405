# shellcheck shell=bash
# Sourced by the scripts that start services and wait until they answer
# (scripts/sound-server, test-session, wayland-session, desktop-services).

# kestro_wait_until SECONDS INTERVAL PID COMMAND...: runs COMMAND, its output
# dropped, every INTERVAL seconds until it succeeds. Returns 2 when the
# process PID (0: none to watch) has ended first, 1 when SECONDS have passed.
kestro_wait_until() {
    local seconds=$1 interval=$2 pid=$3
    shift 3
    local deadline=$((SECONDS + seconds))
    until "$@" >/dev/null 2>&1; do
        if ((pid != 0)) && ! kill -0 "$pid" 2>/dev/null; then
            return 2
        fi
        ((SECONDS < deadline)) || return 1
        sleep "$interval"
    done
}

# kestro_bus_name_owned NAME [DBUS-SEND OPTION...]: whether NAME has an owner
# on the session bus (DBUS_SESSION_BUS_ADDRESS).
kestro_bus_name_owned() {
    local name=$1
    shift
    dbus-send --session --print-reply "$@" --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$name" 2>/dev/null | grep -q 'boolean true'
}
