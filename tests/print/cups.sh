# A private CUPS scheduler for one test: every folder in $work/cups, clients
# reach it only through a socket there, and its queues hand each job to a
# backend of ours that keeps the job file. Source it after a file that defines
# $work, fail, wait_until, running and an EXIT trap calling stop_cups.
#
# cupsd runs as root in CI; a backend of mode 0700 is then run as root too,
# which lets it write into the test's own (0700) folders.

cups_pid=
readonly cups_dir=$work/cups
# cupsd, lpadmin, cupsaccept and cupsreject live in sbin, which a user's PATH
# on Debian does not name.
[[ :$PATH: == *:/usr/sbin:* ]] || PATH=$PATH:/usr/sbin

# The backend: with no arguments it lists its device, as backends must; with
# a job it copies the file ($6, or standard input) into the folder named by
# its device URI, title and options beside it. The rename keeps half-written
# files from the test's sight.
write_backend() {
  cat >"$1" <<'EOF'
#!/bin/sh
if [ $# -eq 0 ]; then
  echo 'direct keep "Unknown" "Keeps each job as a file"'
  exit 0
fi
folder=${DEVICE_URI#keep:}
partial="$folder/.job-$1"
if [ -n "$6" ]; then cp "$6" "$partial" || exit 1; else cat >"$partial" || exit 1; fi
printf '%s\n' "$3" >"$folder/job-$1.title"
printf '%s\n' "$5" >"$folder/job-$1.options"
mv "$partial" "$folder/job-$1.data" || exit 1
exit 0
EOF
  chmod 0700 "$1"
}

# The scheduler lives in sbin, which a normal user's PATH leaves out.
find_cupsd() {
  local candidate
  for candidate in "$(command -v cupsd 2>/dev/null)" /usr/sbin/cupsd /sbin/cupsd; do
    if [[ -n $candidate && -x $candidate ]]; then
      printf '%s\n' "$candidate"
      return 0
    fi
  done
  fail "cupsd is missing: not on PATH, nor in /usr/sbin or /sbin (Debian package cups)"
}

# lpstat -r exits with 0 either way; only its words tell.
scheduler_ready() {
  running "$cups_pid" || fail "cupsd ended: $(tail -n 5 "$cups_dir/log/cupsd.out")"
  [[ $(LC_ALL=C lpstat -r 2>/dev/null) == "scheduler is running" ]]
}

start_cups() {
  mkdir -p "$cups_dir"/{root,spool,cache,state,temp,log,bin/backend,client,jobs}
  local entry
  for entry in /usr/lib/cups/*; do
    [[ $(basename "$entry") == backend ]] || ln -s "$entry" "$cups_dir/bin/"
  done
  write_backend "$cups_dir/bin/backend/keep"

  cat >"$cups_dir/cups-files.conf" <<EOF
ServerRoot $cups_dir/root
RequestRoot $cups_dir/spool
CacheDir $cups_dir/cache
StateDir $cups_dir/state
TempDir $cups_dir/temp
ServerBin $cups_dir/bin
AccessLog $cups_dir/log/access_log
ErrorLog $cups_dir/log/error_log
PageLog $cups_dir/log/page_log
Printcap $cups_dir/printcap
FileDevice Yes
EOF
  cat >"$cups_dir/cupsd.conf" <<EOF
Listen $cups_dir/socket
LogLevel ${cups_log_level:-info}
Browsing No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF

  local cupsd
  cupsd=$(find_cupsd)
  "$cupsd" -f -c "$cups_dir/cupsd.conf" -s "$cups_dir/cups-files.conf" \
    >"$cups_dir/log/cupsd.out" 2>&1 &
  cups_pid=$!
  # Nothing of the machine's own CUPS set-up may reach the clients (lpadmin,
  # lpstat, the program): not its scheduler, not its client.conf or
  # lpoptions, not a default from the environment.
  export CUPS_SERVER=$cups_dir/socket CUPS_SERVERROOT=$cups_dir/client
  unset LPDEST PRINTER
  wait_until "the CUPS scheduler" 30 scheduler_ready
}

# Called from the EXIT trap, so it cannot fail the test: a scheduler that
# does not stop within 10 s is killed.
stop_cups() {
  [[ -n $cups_pid ]] || return 0
  kill -TERM "$cups_pid" 2>/dev/null || true
  local _
  for _ in {1..100}; do
    running "$cups_pid" || break
    sleep 0.1
  done
  kill -KILL "$cups_pid" 2>/dev/null || true
  wait "$cups_pid" 2>/dev/null || true
  cups_pid=
}

# add_queue NAME [lpadmin options...]: a queue whose jobs land in
# $cups_dir/jobs/NAME.
add_queue() {
  local name=$1
  shift
  mkdir -p "$cups_dir/jobs/$name"
  lpadmin -p "$name" -E -v "keep:$cups_dir/jobs/$name" "$@" 2>>"$cups_dir/log/lpadmin" ||
    fail "lpadmin could not add the queue $name"
}

# job_count NAME: how many jobs the queue's backend has kept.
job_count() {
  local files=("$cups_dir/jobs/$1"/job-*.data)
  [[ -e ${files[0]} ]] || { echo 0; return; }
  echo "${#files[@]}"
}
