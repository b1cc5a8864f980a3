/*
 * Implements the ALAC plugin's entry points for the host. AlacAttach stores the host function
 * table and refuses any host that is not version 2.4. The three create functions open a local or
 * memory file, a URL, or user callbacks through the host. Each passes the open file to
 * AlacCreateStream, and the file is closed here if that call fails. FileSeekForward and FileSkip
 * fall back to reading and discarding bytes when the host cannot seek. Orvaplugin hands out the
 * form table or the create function by index. AlacAttach must run first, since the other calls go
 * through the table it stores.
 */
#include "plugin.h"

#include <cstdio>

#include "alac_stream.h"

// Read by every helper here that calls the host; null until AlacAttach has run.
const OrvaHostFunctions *HostFunctionTable = nullptr;
// Once set, the create entry points fail with ORVA_ERROR_FILEFORM and Orvaplugin returns null for
// every index.
bool PluginRefused = false;

static const OrvaPluginForm AlacPluginForms[1] = {{ORVA_CTYPE_ALAC, "Apple Lossless Audio Codec", "*.m4a"}};
// The 1 matches the single entry of AlacPluginForms.
static const OrvaPluginInfo AlacPluginInfo = {0x02040000u, 1, AlacPluginForms};

// Only the high 16 bits are compared, so 0x0204000F gives 0x0204 and passes, while 0x02050000
// gives 0x0205 and fails.
bool AlacHostVersionAccepted(uint32_t version) { return (version >> 16) == 0x0204; }

void AlacAttach(const OrvaHostFunctions *host, uint32_t version) {
  HostFunctionTable = host;
  // The table is kept even on refusal, because Refuse still reports errors through it.
  PluginRefused = !AlacHostVersionAccepted(version);
  if (PluginRefused) std::fprintf(stderr, "OrvaALAC: Incorrect orva.dll version (2.4 is required)\n");
}

// Returns 0 on success and 1 on failure. When the host seek fails, it reads forward and throws the
// bytes away. For example, from position 1000 to target 3500 the gap is 2500, read as 1024, 1024
// and 452.
int FileSeekForward(HOSTFILE file, uint64_t target) {
  const OrvaHostFunctions *h = HostFunctionTable;
  if (h->FileSeek(file, target)) return 0;
  const uint64_t available = h->FilePosition(file, ORVA_FILEPOS_AVAILABLE);
  // UINT64_MAX stands for an unknown amount available, and reading forward is not attempted then.
  if (available == UINT64_MAX) return 1;
  const int64_t gap = int64_t(target) - int64_t(h->FilePosition(file, ORVA_FILEPOS_CURRENT));
  // Measured against the data lying beyond the target, not the target itself.
  if (gap < 0 || gap > int64_t(available) - int64_t(target)) return 1;
  uint8_t scratch[1024];
  for (int64_t left = gap; left > 0;) {
    const uint32_t piece = left < 1024 ? uint32_t(left) : 1024u;
    const uint32_t got = h->FileRead(file, scratch, piece);
    // Nothing delivered: give up rather than spin on a file that has stalled.
    if (got == 0 || got > piece) return 1;
    left -= got;
  }
  return 0;
}

int FileSkip(HOSTFILE file, int64_t count) {
  const uint64_t here = HostFunctionTable->FilePosition(file, ORVA_FILEPOS_CURRENT);
  // The count is added as unsigned, so a negative count yields an earlier target, which only a
  // successful host seek can reach.
  return FileSeekForward(file, here + uint64_t(count));
}

static HSTREAM CreateOnOpenFile(HOSTFILE file, uint32_t flags) {
  // A null file means the open failed, and 0 is returned with no stream.
  if (!file) return 0;
  const HSTREAM handle = AlacCreateStream(file, flags);
  // On failure the file is closed here, so the stream owns it only on success.
  if (!handle) HostFunctionTable->CloseFile(file);
  return handle;
}

static bool Refuse() {
  if (!PluginRefused) return false;
  HostFunctionTable->SetError(ORVA_ERROR_FILEFORM);
  return true;
}

extern "C" HSTREAM Orva_ALAC_StreamCreateFile(int mem, const void *file, uint64_t offset, uint64_t length,
                                              uint32_t flags) {
  if (Refuse()) return 0;
  return CreateOnOpenFile(HostFunctionTable->OpenFile(mem, file, offset, length, flags, 0), flags);
}

extern "C" HSTREAM Orva_ALAC_StreamCreateURL(const char *url, uint64_t offset, uint32_t flags, void *proc,
                                             void *user) {
  if (Refuse()) return 0;
  return CreateOnOpenFile(HostFunctionTable->OpenURL(url, offset, flags, proc, user, 1), flags);
}

extern "C" HSTREAM Orva_ALAC_StreamCreateFileUser(uint32_t system, uint32_t flags, const OrvaFileProcs *procs,
                                                  void *user) {
  if (Refuse()) return 0;
  // Only system 0 is accepted; any other value fails with ORVA_ERROR_ILLPARAM.
  if (system != 0) {
    // The callbacks are ours from this call on, also when it fails.
    if (procs && procs->close)
      procs->close(user);
    HostFunctionTable->SetError(ORVA_ERROR_ILLPARAM);
    return 0;
  }
  return CreateOnOpenFile(HostFunctionTable->OpenUserFile(0, flags, procs, user, 0), flags);
}

extern "C" const void *Orvaplugin(uint32_t face) {
  if (PluginRefused) return nullptr;
  if (face == 0) return &AlacPluginInfo;
  if (face == 1) return reinterpret_cast<const void *>(&AlacCreateStream);
  return nullptr;
}
