// d4optimize_write.cpp - deferring the non-unique tags of a table filled by its sole writer.
#include "codebase_internal.h"

int d4optimizeWrite(DATA4 t, int on) {
  if (!t) return e4parm;
  if (!t->index) return r4success;  // no tags: nothing to defer or build
  // The record in the buffer goes in under the mode it was made in.
  if (const int f = codebase::flushChanges(t); f < 0) return f;
  if (on) {
    // Others could read tags that lag behind the records: only deny all may defer.
    if (t->index->deferUpdates() != dbase::Status::ok) return t->engine->fail(e4parm);
    return r4success;
  }
  switch (t->index->endDeferral()) {
    case dbase::Status::ok:
      return r4success;
    case dbase::Status::ioError:
      return t->engine->fail(e4write);
    default:
      return t->engine->fail(e4index);
  }
}
