#!/usr/bin/env bash
# Runs the real app (ORVINA_APP) with its standard error copied into a log of
# the end-to-end run (ORVINA_E2E_LOG_DIR), so that the check after the
# suites (check-e2e-logs.py) can fail on any GTK or GLib CRITICAL line. The
# app keeps this process's id (exec), which some suites match against the
# owners of windows, and the caller still reads its standard error.
set -euo pipefail
log_dir="${ORVINA_E2E_LOG_DIR:?}"
mkdir -p "$log_dir"
log="$(mktemp "$log_dir/${ORVINA_E2E_SUITE:-app}.XXXXXX.log")"
exec "${ORVINA_APP:?}" "$@" 2> >(tee -a "$log" >&2)
