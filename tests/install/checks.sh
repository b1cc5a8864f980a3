# Sourced by the install scripts: a scratch folder removed on exit, and
# failures counted so that one run reports every fault it finds.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# Ends the script when a check failed.
end_on_failures() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
}
