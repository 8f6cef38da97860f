/*
 * Lets a test steer the saving of messages by filling in function slots, without deriving a policy
 * of its own. Each override looks at its slot first: a filled one gets the same arguments and its
 * result is passed on, an empty one gives a fixed answer or does nothing.
 */
#pragma once
// A save policy for the content tests: each decision is a function the test may set; the ones
// left unset decide as the default policy does.
#include <exception>
#include <functional>
#include <string>

#include "content/mimesaver.h"

namespace corvana::testutil {

// The fixed answers are written out here and the base methods are not called, so a change to the
// base defaults must be repeated here.
struct TScriptedPolicy : TDefaultMimeSavePolicy {
  // A lambda that captures a test's locals by reference needs them alive for as long as the policy
  // is used.
  std::function<bool(const TMimeMsg&)> Before;
  std::function<bool(const TMimeMsg&)> Decode;
  std::function<void(const TMimeMsg&, std::string&)> FileName;
  std::function<TDateTime(const TMimeMsg&)> Date;
  std::function<void(const TMimeMsg&, std::string&)> Text;
  std::function<bool(const TMimeMsg&, const std::string&, std::string&)> WriteMsg;
  // Slots cannot share a name with the methods they serve, hence the slightly different spellings.
  std::function<bool(const TMimeMsg&, const std::string&, std::string&)> WritePrt;
  std::function<void(const TMimeMsg&, const std::string&, bool)> OnPartSaved;
  std::function<void(const TMimeMsg&, const std::string&, bool)> OnSaved;
  std::function<bool(const TMimeMsg&, const std::string&, const std::exception&, std::string&)>
      OnError;

  bool BeforeSave(const TMimeMsg& m) override { return Before ? Before(m) : true; }
  bool DecodePart(const TMimeMsg& p) override { return Decode ? Decode(p) : true; }
  // The name is passed by reference: a slot may rewrite it, and without one it stays as it came.
  void GetFileName(const TMimeMsg& n, std::string& name) override {
    if (FileName) FileName(n, name);
  }
  TDateTime GetDate(const TMimeMsg& n) override { return Date ? Date(n) : 0; }
  void PartText(const TMimeMsg& p, std::string& text) override {
    if (Text) Text(p, text);
  }
  bool WriteMessage(const TMimeMsg& m, const std::string& s, std::string& name) override {
    return WriteMsg ? WriteMsg(m, s, name) : true;
  }
  bool WritePart(const TMimeMsg& p, const std::string& s, std::string& name) override {
    return WritePrt ? WritePrt(p, s, name) : true;
  }
  void PartSaved(const TMimeMsg& p, const std::string& name, bool written) override {
    if (OnPartSaved) OnPartSaved(p, name, written);
  }
  void Saved(const TMimeMsg& m, const std::string& name, bool written) override {
    if (OnSaved) OnSaved(m, name, written);
  }
  bool SaveError(const TMimeMsg& n, const std::string& s, const std::exception& e,
                 std::string& name) override {
    // Unlike the other yes/no decisions, this one answers false when unset.
    return OnError ? OnError(n, s, e, name) : false;
  }
};

}  // namespace corvana::testutil
