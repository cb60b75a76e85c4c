#!/usr/bin/env bash
# A throw-away PostgreSQL server with PostGIS for the database tests.
#
#   pg-test-server.sh start   creates a cluster in a private temporary folder, starts it on a free
#                             port of 127.0.0.1 (unix sockets only in that folder), creates the
#                             test database with PostGIS and prints the connection as shell
#                             assignments (eval them): ORVANE_TEST_PGHOST, ORVANE_TEST_PGPORT,
#                             ORVANE_TEST_PGUSER, ORVANE_TEST_PGPASSWORD, ORVANE_TEST_PGDATABASE
#                             and ORVANE_TEST_PGDIR (the folder to hand to stop).
#   pg-test-server.sh stop DIR stops the server of DIR and removes the folder.
#
# Password authentication (scram-sha-256) is switched on for every connection, so a wrong password
# really fails. initdb and postgres refuse to run as root; as root the server runs as the system
# user "postgres" that the postgresql package creates.
set -euo pipefail

PG_BIN=${ORVANE_PG_BIN:-/usr/lib/postgresql/15/bin}
PG_USER_NAME=orvane_test
PG_DATABASE=orvane_test

run_as_server_user() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

free_port() {
    python3 -c 'import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()'
}

start_server() {
    local base=${TMPDIR:-/tmp}
    # The server user must be able to reach the folder; a private TMPDIR of root is not reachable.
    if [ "$(id -u)" -eq 0 ] && ! runuser -u postgres -- test -x "$base" 2>/dev/null; then
        base=/tmp
    fi
    local dir
    dir=$(mktemp -d "$base/orvane-pg.XXXXXX")
    if [ "$(id -u)" -eq 0 ]; then
        chown postgres: "$dir"
    fi
    chmod 0700 "$dir"

    local password
    password=$(python3 -c 'import secrets; print(secrets.token_hex(16))')
    printf '%s\n' "$password" >"$dir/pwfile"
    chmod 0600 "$dir/pwfile"
    if [ "$(id -u)" -eq 0 ]; then
        chown postgres: "$dir/pwfile"
    fi

    if ! run_as_server_user "$PG_BIN/initdb" -D "$dir/data" -U "$PG_USER_NAME" --pwfile="$dir/pwfile" \
        --auth=scram-sha-256 --encoding=UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1; then
        cat "$dir/initdb.log" >&2
        rm -rf "$dir"
        return 1
    fi
    rm -f "$dir/pwfile"

    # A port found free can be taken before the server binds it: try a few.
    local port="" attempt
    for attempt in 1 2 3 4 5; do
        port=$(free_port)
        if run_as_server_user "$PG_BIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
            -o "-p $port -k '$dir' -c listen_addresses=127.0.0.1 -c fsync=off -c full_page_writes=off" \
            start >/dev/null 2>&1; then
            break
        fi
        port=""
    done
    if [ -z "$port" ]; then
        echo "pg-test-server: the server did not start" >&2
        cat "$dir/server.log" >&2 || true
        rm -rf "$dir"
        return 1
    fi

    if ! run_as_server_user env PGPASSWORD="$password" \
        "$PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U "$PG_USER_NAME" \
        -d postgres -c "CREATE DATABASE $PG_DATABASE" >/dev/null ||
        ! run_as_server_user env PGPASSWORD="$password" \
            "$PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U "$PG_USER_NAME" \
            -d "$PG_DATABASE" -c "CREATE EXTENSION postgis" >/dev/null; then
        echo "pg-test-server: creating the test database failed" >&2
        stop_server "$dir"
        return 1
    fi

    printf 'export ORVANE_TEST_PGHOST=127.0.0.1\n'
    printf 'export ORVANE_TEST_PGPORT=%q\n' "$port"
    printf 'export ORVANE_TEST_PGUSER=%q\n' "$PG_USER_NAME"
    printf 'export ORVANE_TEST_PGPASSWORD=%q\n' "$password"
    printf 'export ORVANE_TEST_PGDATABASE=%q\n' "$PG_DATABASE"
    printf 'export ORVANE_TEST_PGDIR=%q\n' "$dir"
}

stop_server() {
    local dir=${1:-}
    if [ -z "$dir" ] || [ ! -d "$dir" ]; then
        echo "pg-test-server: no server folder given" >&2
        return 1
    fi
    case "$(basename "$dir")" in
    orvane-pg.*) ;;
    *)
        echo "pg-test-server: '$dir' is not a test server folder" >&2
        return 1
        ;;
    esac
    if [ -f "$dir/data/postmaster.pid" ]; then
        run_as_server_user "$PG_BIN/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
}

case "${1:-}" in
start) start_server ;;
stop) stop_server "${2:-}" ;;
*)
    echo "usage: $0 start | stop DIR" >&2
    exit 2
    ;;
esac
