// f4field.cpp - field contents: raw bytes for stored fields, texts for memos.
#include "codebase_internal.h"
#include "table/field_value.h"

namespace {

bool isMemo(const Field4* f) { return dbase::isMemoField(*f->desc); }

// Loads the memo text of the current record (or the assigned one) once per record.
void loadMemo(Field4* f) {
  if (f->memoLoaded) return;
  Data4* d = f->data;
  f->memoLoaded = true;
  f->memoReadable = true;
  if (const auto& pending = d->pendingMemos[size_t(f->index)]) {
    f->memoText = *pending;
    return;
  }
  const dbase::Status s = d->table->readMemo(d->record(), *f->desc, f->memoText);
  if (s != dbase::Status::ok) {
    f->memoText.clear();
    f->memoReadable = false;
    d->engine->fail(e4memo);
  }
}

}  // namespace

int f4type(FIELD4 f) { return f ? f->desc->type : int{e4parm}; }

int f4len(FIELD4 f) { return f ? int{f->desc->length} : int{e4parm}; }

unsigned long f4memoLen(FIELD4 f) {
  if (!f) return 0;
  if (!isMemo(f)) return f->desc->length;
  loadMemo(f);
  return f->memoText.size();
}

const char* f4memoPtr(FIELD4 f) {
  if (!f) return nullptr;
  if (!isMemo(f)) return reinterpret_cast<const char*>(f->data->buffer.data()) + f->desc->offset;
  loadMemo(f);
  return f->memoText.empty() ? nullptr : f->memoText.c_str();
}

void f4assignNVB(FIELD4 f, const char* text, int length) {
  if (!f) return;
  const std::string_view value = text && length > 0 ? std::string_view(text, size_t(length)) : std::string_view();
  // A memo field's bytes are a block number; only the engine may set them.
  if (isMemo(f)) {
    f4memoAssign(f, value);
    return;
  }
  dbase::storeText(f->data->record(), *f->desc, value);
  f->data->changed = true;
}

int f4memoAssign(FIELD4 f, std::string_view text) {
  if (!f) return e4parm;
  if (!isMemo(f)) {
    f4assignNVB(f, text.data(), static_cast<int>(text.size()));
    return r4success;
  }
  f->data->pendingMemos[size_t(f->index)] = std::string(text);
  f->memoLoaded = false;
  f->data->changed = true;
  return r4success;
}
