#!/usr/bin/env bash
# scripts/sweep.sh over two hosts: this machine (":") and an OpenSSH server
# that the test starts on 127.0.0.1 with its own throwaway host key, user key
# and configuration, all in a temporary folder. The remote login gets a home
# folder of its own in there, so its points run in a folder that is not
# --out and their series come back through parallel's --return.
#
#   1. the sweep over both hosts equals a sweep on this machine alone, byte
#      for byte (every series and the plot), and the job log shows both hosts
#      running points;
#   2. some series and a job log line are deleted, as if the sweep had been
#      interrupted, and it is resumed on the remote host alone: with a
#      runner there that writes nothing (parallel itself passes such a
#      point) and with no runner there, the points are named with their
#      host and parameters, and the exit status is not 0;
#   3. resumed on both hosts, just the missing points run, and the result
#      equals the local sweep again;
#   4. the server is stopped and its keys removed, on every way out; the
#      test checks that at its end, and that ~/.ssh and /etc/ssh are as they
#      were.
# The ssh connections to the server share one (ControlMaster), which keeps
# the test short; that shared connection is closed before the server stops.
#
#   tests/sweep_ssh_test.sh SWEEP_SH STARSIM_BATCH WORK_DIR
set -euo pipefail
sweep=$1 batch=$2 work=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

sshd=/usr/sbin/sshd
for tool in "$sshd" ssh ssh-keygen rsync parallel /usr/bin/python3; do
  command -v "$tool" >/dev/null ||
    fail "$tool is missing: scripts/setup.sh installs openssh-server, openssh-client, rsync and parallel"
done
rm -rf "$work"
mkdir -p "$work"

# ssh resolves ~ through the user database, not $HOME.
sshHome=$(getent passwd "$(id -u)" | cut -d: -f6)
machineSsh() { ls -la --time-style=full-iso "$sshHome/.ssh" /etc/ssh 2>&1 || true; }
machineSshBefore=$(machineSsh)

# Everything secret or running lives in $keys and goes on every way out.
keys=$(mktemp -d "${TMPDIR:-/tmp}/starsim-ssh.XXXXXX")
[[ $keys != *[[:space:]]* ]] || fail "the temporary folder '$keys' holds a space, which a host file line cannot"
serverPid=""
madeRunDir=0
stopServer() {
  if [[ -n $serverPid ]]; then
    kill "$serverPid" 2>/dev/null || true
    wait "$serverPid" 2>/dev/null || true
    serverPid=""
  fi
}
stopSsh() {  # the shared client connection, then the server
  [[ ! -S $keys/control ]] || ssh -F "$keys/ssh_config" -O exit starsim-loopback 2>/dev/null || true
  stopServer
}
cleanUp() {
  stopSsh
  if [[ -d $keys ]]; then
    [[ ! -f $keys/sshd.log ]] || cp "$keys/sshd.log" "$work/sshd.log"
    rm -rf "$keys"
  fi
  if ((madeRunDir)); then rmdir /run/sshd 2>/dev/null || true; madeRunDir=0; fi
}
trap cleanUp EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

ssh-keygen -q -t ed25519 -N '' -C starsim-test-host -f "$keys/host_key"
ssh-keygen -q -t ed25519 -N '' -C starsim-test-user -f "$keys/user_key"
cp "$keys/user_key.pub" "$keys/authorized_keys"
mkdir "$keys/remote-home" "$keys/remote-bin"
# The remote host's runner: the same program, behind a path of its own that
# notes the folder each point runs in.
cat >"$keys/remote-bin/starsim-batch" <<EOF
#!/bin/sh
pwd >>'$keys/remote-folders'
exec '$batch' "\$@"
EOF
chmod +x "$keys/remote-bin/starsim-batch"

# Run as root, sshd wants its privilege separation folder, which only the
# system's ssh service makes.
if [[ $(id -u) == 0 && ! -d /run/sshd ]]; then
  mkdir -m 0755 /run/sshd
  madeRunDir=1
fi

user=$(id -un)
port=""
for _ in 1 2 3 4 5; do
  port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  # StrictModes would refuse the keys under the world-writable temporary
  # folder. The login's HOME is a folder of its own, and the command starts
  # there: a host apart from this one, on the same disk.
  cat >"$keys/sshd_config" <<EOF
ListenAddress 127.0.0.1:$port
HostKey $keys/host_key
PidFile none
AuthorizedKeysFile $keys/authorized_keys
AllowUsers $user
PermitRootLogin prohibit-password
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
SetEnv HOME=$keys/remote-home
ForceCommand cd "\$HOME" && exec "\$SHELL" -c "\$SSH_ORIGINAL_COMMAND"
EOF
  # timeout ends the server even if this script is killed outright.
  timeout 600 "$sshd" -D -f "$keys/sshd_config" -E "$keys/sshd.log" &
  serverPid=$!
  ready=0
  for _ in $(seq 100); do
    kill -0 "$serverPid" 2>/dev/null || break
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then ready=1; break; fi
    sleep 0.1
  done
  ((ready == 0)) || break
  stopServer
  # Another program may have taken the port in between: try another one.
  grep -q "Bind to port $port .* failed" "$keys/sshd.log" 2>/dev/null ||
    fail "sshd did not start on 127.0.0.1:$port: $(cat "$keys/sshd.log" 2>/dev/null)"
done
((ready)) || fail "sshd found no free port: $(cat "$keys/sshd.log")"

echo "[127.0.0.1]:$port $(cat "$keys/host_key.pub")" >"$keys/known_hosts"
cat >"$keys/ssh_config" <<EOF
Host starsim-loopback
  HostName 127.0.0.1
  Port $port
  User $user
  IdentityFile $keys/user_key
  IdentitiesOnly yes
  UserKnownHostsFile $keys/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  BatchMode yes
  ConnectTimeout 20
  ControlMaster auto
  ControlPath $keys/control
  ControlPersist 20
EOF
login="ssh -F $keys/ssh_config starsim-loopback"
[[ $($login pwd 2>"$work/login.err") == "$keys/remote-home" ]] ||
  fail "no key login to the test's sshd on port $port: $(cat "$work/login.err" "$keys/sshd.log")"
printf '# this machine, then the loopback host\n2/:\n2/%s\n' "$login" >"$keys/hosts"
printf '1/%s\n' "$login" >"$keys/remote-only"

grid=(--ecc "0 0.5" --seeds "1 2 3" --stars 10 --passes 200 --every 20)
points=6
sameAsLocal() {  # DIR: every series and the plot equal the local sweep's
  for file in "$work"/local/series-*.csv "$work/local/sweep.png"; do
    cmp "$file" "$1/${file##*/}" || fail "$1/${file##*/} differs from the local sweep's"
  done
  (($(find "$1" -name 'series-*.csv' | wc -l) == points)) || fail "$1 does not hold $points series"
}
jobLines() { tail -n +2 "$1"; }  # a job log without its header

# 1. This machine alone, then both hosts.
"$sweep" --batch "$batch" "${grid[@]}" --out "$work/local"
"$sweep" --batch "$batch" --hosts "$keys/hosts" --remote-batch "$keys/remote-bin/starsim-batch" "${grid[@]}" \
  --out "$work/two"
sameAsLocal "$work/two"
log=$work/two/joblog
(($(jobLines "$log" | wc -l) == points)) || fail "$log does not list $points points"
localRuns=$(jobLines "$log" | awk -F'\t' '$2 == ":"' | wc -l)
remoteRuns=$(jobLines "$log" | awk -F'\t' -v h="$login" '$2 == h' | wc -l)
((localRuns > 0 && remoteRuns > 0 && localRuns + remoteRuns == points)) ||
  fail "the points did not run on both hosts ($localRuns here, $remoteRuns over ssh): $(cat "$log")"
# The remote points ran in parallel's temporary folders under the remote
# login's home, which its --cleanup removed afterwards.
(($(wc -l <"$keys/remote-folders") == remoteRuns)) || fail "the remote runner did not run $remoteRuns points"
while read -r folder; do
  [[ $folder == "$keys/remote-home/.parallel/tmp/"* ]] || fail "a remote point ran in $folder"
done <"$keys/remote-folders"
[[ -z $(ls -A "$keys/remote-home") ]] || fail "the remote home kept $(find "$keys/remote-home")"

# 2. An interrupted sweep: two series and a third point's job log line gone.
remoteSeq=$(jobLines "$log" | awk -F'\t' -v h="$login" '$2 == h {print $1; exit}')
localSeq=$(jobLines "$log" | awk -F'\t' '$2 == ":" {print $1; exit}')
thirdSeq=$(jobLines "$log" | awk -F'\t' -v a="$remoteSeq" -v b="$localSeq" '$1 != a && $1 != b {print $1; exit}')
name() {  # the series of job SEQ: ecc outer, seed inner
  local eccs=(0 0.5) seeds=(1 2 3)
  echo "series-ecc${eccs[($1 - 1) / 3]}-seed${seeds[($1 - 1) % 3]}.csv"
}
label() { local n; n=$(name "$1"); n=${n#series-ecc}; n=${n%.csv}; echo "ecc ${n%-seed*} seed ${n#*-seed}"; }
rm "$work/two/$(name "$remoteSeq")" "$work/two/$(name "$localSeq")"
cp "$log" "$work/joblog.first"
awk -F'\t' -v s="$thirdSeq" '$1 != s' "$work/joblog.first" >"$log"
missing=$(printf '%s\n' "$remoteSeq" "$localSeq" "$thirdSeq" | sort -n | tr '\n' ' ')

# Resuming with another grid is refused before anything runs.
if "$sweep" --batch "$batch" "${grid[@]}" --passes 300 --out "$work/two" --resume 2>"$work/grid.err"; then
  fail "--resume ran with another grid than the job log's"
fi
grep -q "is the job log of another grid" "$work/grid.err" || fail "$(cat "$work/grid.err")"

# Resumed on the remote host alone, whose runner ends well but writes no
# series: parallel passes those points, sweep.sh does not.
if "$sweep" --batch "$batch" --hosts "$keys/remote-only" --remote-batch true "${grid[@]}" \
  --out "$work/two" --resume 2>"$work/empty.err"; then
  fail "the sweep passed with series missing"
fi
for seq in $missing; do
  grep -qF "sweep.sh: point $(label "$seq") ran on $login, but its series $(name "$seq") did not come back" \
    "$work/empty.err" || fail "a point without its series was not named: $(cat "$work/empty.err")"
done

# Resumed there with the runner not there at all: the first missing point
# fails, is named, and the sweep stops unsuccessfully.
firstSeq=${missing%% *}
if "$sweep" --batch "$batch" --hosts "$keys/remote-only" --remote-batch "$keys/nowhere/starsim-batch" "${grid[@]}" \
  --out "$work/two" --resume 2>"$work/broken.err"; then
  fail "the sweep passed with the runner missing on the remote host"
fi
grep -qF "sweep.sh: point $(label "$firstSeq") failed on $login (exit status 127)" "$work/broken.err" ||
  fail "the failing point was not named with its host: $(cat "$work/broken.err")"
grep -qF "3 of $points points finished" "$work/broken.err" || fail "$(cat "$work/broken.err")"
[[ ! -e $work/two/sweep.png ]] || fail "a failed sweep left a plot"

# 3. Resumed on both hosts: exactly the missing points run, the finished
# ones keep their job log lines, and the result equals the local sweep.
"$sweep" --batch "$batch" --hosts "$keys/hosts" --remote-batch "$keys/remote-bin/starsim-batch" "${grid[@]}" \
  --out "$work/two" --resume
sameAsLocal "$work/two"
ran=$(jobLines "$log" | cut -f1 | sort -n | tr '\n' ' ')
[[ $ran == "1 2 3 4 5 6 " ]] || fail "the resumed job log lists jobs $ran: $(cat "$log")"
for seq in $(seq "$points"); do
  before=$(jobLines "$work/joblog.first" | awk -F'\t' -v s="$seq" '$1 == s')
  after=$(jobLines "$log" | awk -F'\t' -v s="$seq" '$1 == s')
  if [[ " $missing" == *" $seq "* ]]; then
    [[ $after != "$before" ]] || fail "job $seq was not run again"
  else
    [[ $after == "$before" ]] || fail "finished job $seq ran again: $after"
  fi
done

# 4. No server and no key left, the machine's own ssh set-up untouched.
serverWas=$serverPid
stopSsh
! kill -0 "$serverWas" 2>/dev/null || fail "sshd ($serverWas) still runs"
! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || fail "port $port still takes connections"
leftovers() {  # processes started with the test's files or working in its remote home
  local proc words
  for proc in /proc/[0-9]*; do
    mapfile -d '' words 2>/dev/null <"$proc/cmdline" || continue
    if [[ " ${words[*]} " == *"$keys/"* || $proc/cwd -ef $keys/remote-home ]]; then
      echo "${proc#/proc/}: ${words[*]}"
    fi
  done
}
# The sessions of the server end a moment after their connections.
for _ in $(seq 50); do
  [[ -n $(leftovers) ]] || break
  sleep 0.1
done
left=$(leftovers)
[[ -z $left ]] || fail "still running after the server stopped: $left"
cleanUp
[[ ! -e $keys ]] || fail "$keys is still there"
[[ $(machineSsh) == "$machineSshBefore" ]] || fail "$sshHome/.ssh or /etc/ssh changed"
echo "sweep_ssh_test.sh: passed ($localRuns points here, $remoteRuns over ssh; resumed jobs $missing)"
