#!/usr/bin/env python3
"""Reads what the ready profiles "Mailbox files (mbox)" and "Maildir folders" write with Python's
own mailbox module, an independent reader: every message of a generated identity of several
folders and accounts comes back byte for byte (after the mboxrd unquoting and with LF line
ends), in its folder of the tree, with its marks; a second run adds nothing; a run over folders
that gained a message writes the earlier mailbox again (never one the user edited); an
interrupted run leaves no half mailbox. Then the contacts of the identity exported as vCard are read by a small
vCard parser of its own, and a comma-separated export is read with the csv module.

Usage: mail_formats.py BUILD_DIR SHARED_DIR
"""
import csv
import io
import mailbox
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

build = sys.argv[1]
corvana = os.path.join(build, "corvana")
dbxgen = os.path.join(build, "tools", "dbxgen", "dbxgen")
env = dict(os.environ, TZ="UTC", LC_ALL="C")
for key in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
    env.pop(key, None)
failures = []


def check(what, ok):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def quote(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\r", "\\r").replace(
        "\n", "\\n") + '"'


# ---- the identity ---------------------------------------------------------------------------------
# (folder path, store file, messages); each message: (text, received, flags, sender address)
MESSAGES = {
    ("Inbox",): ("Inbox.dbx", [
        ("From: Ann <ann@example.com>\r\nSubject: From lines\r\n\r\nFrom the start\r\n"
         ">From quoted once\r\n>>From twice\r\nFromage is no From line\r\n", "2002-03-21 14:30:05",
         0x81, "ann@example.com"),
        ("From: Bob <bob@example.com>\r\nSubject: No end\r\n\r\nno line end at the end",
         "2002-03-22 09:05:00", 0x180021, "bob@example.com"),
        ("From: Cy <cy@example.com>\r\nSubject: Lone CR\r\n\r\na\rb\r\n\r\n\r\n",
         "2002-03-01 08:00:00", 0x1, ""),
    ]),
    ("Inbox", "2002"): ("Inbox2002.dbx", [
        ("From: Dee <dee@example.com>\r\nSubject: Sub-folder\r\n\r\nolder mail\r\n",
         "2002-01-02 03:04:05", 0xa1, "dee@example.com"),
    ]),
    ("Work",): ("Work.dbx", [
        ("From: Eve <eve@example.com>\r\nSubject: Report\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n"
         "\r\nSee attached.\r\n--b\r\nContent-Type: application/octet-stream; name=\"r.bin\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\nAAECYmluYXJ5/w==\r\n--b--\r\n",
         "2003-05-06 07:08:09", 0x80081, "eve@example.com"),
    ]),
    ("Hotmail", "Inbox"): ("HotInbox.dbx", [
        ("From: Fay <fay@example.com>\r\nSubject: Web mail\r\n\r\nweb\r\n", "2004-01-01 00:00:00",
         0x100081, "fay@example.com"),
    ]),
}
# flags of the store -> Maildir marks
def expected_flags(flags):
    marks = ""
    if flags & 0x20: marks += "F"
    if flags & 0x100000: marks += "P"
    if flags & 0x80000: marks += "R"
    if flags & 0x80: marks += "S"
    return marks


work = tempfile.mkdtemp()
os.makedirs(os.path.join(work, "runtime"), mode=0o700)
env["XDG_RUNTIME_DIR"] = os.path.join(work, "runtime")
env["XDG_DATA_HOME"] = os.path.join(work, "xdg-data")
env["XDG_CONFIG_HOME"] = os.path.join(work, "xdg-config")


def write_stores(folder, description):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(work, "desc.txt"), "w") as f:
        f.write(description)
    subprocess.run([dbxgen, "-o", folder, os.path.join(work, "desc.txt")], check=True,
                   stdout=subprocess.DEVNULL)


desc = ["[store]\nfile = Folders.dbx\nkind = folders\n",
        "[folder]\nid = 1\nparent = 0\nname = Local Folders\nflags = 1\naccount-type = 3\n",
        "[folder]\nid = 2\nparent = 1\nname = Inbox\nfile = Inbox.dbx\nflags = 1\nmessages = 3\n"
        "special = 1\naccount-type = 3\n",
        "[folder]\nid = 3\nparent = 2\nname = 2002\nfile = Inbox2002.dbx\nflags = 1\nmessages = 1\n"
        "account-type = 3\n",
        "[folder]\nid = 4\nparent = 1\nname = Work\nfile = Work.dbx\nflags = 1\nmessages = 1\n"
        "account-type = 3\n",
        "[folder]\nid = 5\nparent = 0\nname = Hotmail\nflags = 1\naccount-type = 2\n",
        "[folder]\nid = 6\nparent = 5\nname = Inbox\nfile = HotInbox.dbx\nflags = 1\nmessages = 1\n"
        "account-type = 2\n"]


def describe(folders):
    parts = list(desc)
    for path, (store, messages) in folders.items():
        parts.append("[store]\nfile = %s\nfolder-name = %s\n" % (store, path[-1]))
        for text, received, flags, sender in messages:
            subject = re.search(r"Subject: ([^\r]*)", text).group(1)
            parts.append("[message]\ntext = %s\nsubject = %s\nreceived = %s\nflags = 0x%x\n" %
                         (quote(text), quote(subject), received, flags))
            name = re.search(r"From: (\w+)", text).group(1)
            parts.append("sender-name = %s\n" % quote(name))
            if sender:
                parts.append("sender-address = %s\n" % quote(sender))
    return "".join(parts)


stores = os.path.join(work, "stores")
write_stores(stores, describe(MESSAGES))


def run(name, *args):
    out = subprocess.run([corvana, "-headless", "-data", os.path.join(work, "data-" + name)] +
                         list(args), env=env, capture_output=True, text=True)
    return out.returncode, out.stdout + out.stderr


def archive(name, profile, root, folder=None):
    return run(name, "-ff", os.path.join(folder or stores, "Folders.dbx"), "-asf", "-a", "-p",
               profile, "-root", root)


def lf(text):
    return text.replace("\r\n", "\n").encode("latin-1")


def unquote_mboxrd(data):
    return re.sub(rb"(?m)^>(>*From )", rb"\1", data)


def snapshot(root):
    seen = {}
    for d, _, files in os.walk(root):
        for f in files:
            p = os.path.join(d, f)
            st = os.stat(p)
            seen[p] = (st.st_size, st.st_mtime_ns, st.st_ino)
    return seen


# ---- mbox -------------------------------------------------------------------------------------------
mroot = os.path.join(work, "mbox")
rc, out = archive("mbox", "Mailbox files (mbox)", mroot)
check("mbox: exit 0 (%d: %s)" % (rc, out), rc == 0)
mail = os.path.join(mroot, "Mail")
for path, (store, messages) in MESSAGES.items():
    file = os.path.join(mail, ".sbd/".join(path))
    check("mbox: %s is a file" % file, os.path.isfile(file))
    if not os.path.isfile(file):
        continue
    raw = open(file, "rb").read()
    check("mbox: %s has no CR LF" % file, b"\r\n" not in raw)
    check("mbox: %s invents no Status field" % file, b"\nStatus:" not in raw)
    box = mailbox.mbox(file, create=False)
    keys = box.keys()
    check("mbox: %s holds %d messages (%d)" % (file, len(messages), len(keys)),
          len(keys) == len(messages))
    # The run writes a folder's messages in the order of its list, the oldest first.
    for key, (text, received, flags, sender) in zip(keys, sorted(messages, key=lambda m: m[1])):
        want = lf(text)
        if not want.endswith(b"\n"):
            want += b"\n"
        got = unquote_mboxrd(box.get_bytes(key))
        check("mbox: %s message %r intact" % (file, text[:30]), got == want)
        frm = box.get_message(key).get_from()
        when = time.strftime("%a %b %e %H:%M:%S %Y", time.strptime(received, "%Y-%m-%d %H:%M:%S"))
        check("mbox: from line %r" % frm, frm == "%s %s" % (sender or "MAILER-DAEMON", when))
    box.close()
quoted = open(os.path.join(mail, "Inbox"), "rb").read()
check("mbox: mboxrd quoting", b"\n>From the start\n>>From quoted once\n>>>From twice\nFromage" in quoted)
# Thunderbird pairs each .sbd folder with a file of the same name.
check("mbox: the account folder has its file", os.path.isfile(os.path.join(mail, "Hotmail")))
check("mbox: the tree has nothing else",
      sorted(os.listdir(mail)) == ["Hotmail", "Hotmail.sbd", "Inbox", "Inbox.sbd", "Work"])

before = snapshot(mroot + "/Mail")
rc, out = archive("mbox2", "Mailbox files (mbox)", mroot)
check("mbox: second run exit 0", rc == 0)
check("mbox: second run adds nothing (%s)" % out, "0 new files" in out)
check("mbox: second run leaves the files as they were", snapshot(mroot + "/Mail") == before)

# A file of the user's at a mailbox name is never touched: the folder gets a numbered name.
uroot = os.path.join(work, "user")
os.makedirs(os.path.join(uroot, "Mail"))
with open(os.path.join(uroot, "Mail", "Work"), "wb") as f:
    f.write(b"the user's own file\n")
rc, out = archive("user", "Mailbox files (mbox)", uroot)
check("mbox: the user's file stays", open(os.path.join(uroot, "Mail", "Work"), "rb").read() ==
      b"the user's own file\n")
check("mbox: the folder went to a numbered name",
      len(mailbox.mbox(os.path.join(uroot, "Mail", "Work (2)"), create=False)) == 1)

# ---- a re-run over folders that gained a message ------------------------------------------------
# The mailbox an earlier run wrote for the folder is written again in its place, with every
# message once; one the user edited since is left alone, the folder going to a numbered name.
rstores = os.path.join(work, "rerun-stores")
write_stores(rstores, describe(MESSAGES))
rroot = os.path.join(work, "rerun")
rmail = os.path.join(rroot, "Mail")
rc, out = archive("rerun1", "Mailbox files (mbox)", rroot, rstores)
check("rerun: first run exit 0 (%s)" % out, rc == 0)
with open(os.path.join(rmail, "Work"), "ab") as f:
    f.write(b"From me@example.com Thu Jan  1 00:00:00 2004\nSubject: mine\n\nmine\n\n")
work_before = open(os.path.join(rmail, "Work"), "rb").read()
others = {p: v for p, v in snapshot(rmail).items() if not re.search(r"/(Inbox|Work)$", p)}
more = dict(MESSAGES)
added = {"Inbox": ("From: Gil <gil@example.com>\r\nSubject: Later\r\n\r\nlater\r\n",
                   "2005-01-01 00:00:00", 0x81, "gil@example.com"),
         "Work": ("From: Hal <hal@example.com>\r\nSubject: Also later\r\n\r\nmore\r\n",
                  "2005-01-02 00:00:00", 0x81, "hal@example.com")}
for name, message in added.items():
    store, messages = more[(name,)]
    more[(name,)] = (store, messages + [message])
write_stores(rstores, describe(more))
rc, out = archive("rerun2", "Mailbox files (mbox)", rroot, rstores)
check("rerun: second run exit 0 (%s)" % out, rc == 0)
box = mailbox.mbox(os.path.join(rmail, "Inbox"), create=False)
subjects = sorted(box.get_message(k)["Subject"] for k in box.keys())
want = sorted(re.search(r"Subject: ([^\r]*)", m[0]).group(1) for m in more[("Inbox",)][1])
check("rerun: Inbox holds every message once (%s)" % subjects, subjects == want)
box.close()
check("rerun: no numbered Inbox", not os.path.exists(os.path.join(rmail, "Inbox (2)")))
check("rerun: the edited mailbox stays as the user left it",
      open(os.path.join(rmail, "Work"), "rb").read() == work_before)
numbered = os.path.join(rmail, "Work (2)")
check("rerun: the edited folder went to a numbered name",
      os.path.isfile(numbered) and len(mailbox.mbox(numbered, create=False)) == 2)
check("rerun: the other mailboxes stay as they were",
      {p: v for p, v in snapshot(rmail).items() if p in others} == others)
before = snapshot(rmail)
rc, out = archive("rerun3", "Mailbox files (mbox)", rroot, rstores)
check("rerun: a third run changes nothing (%s)" % out,
      rc == 0 and "0 new files" in out and snapshot(rmail) == before)

# Maildir over the same change: the new message joins its folder, nothing is there twice.
write_stores(rstores, describe(MESSAGES))
mdroot = os.path.join(work, "rerun-maildir")
archive("rerun-md1", "Maildir folders", mdroot, rstores)
write_stores(rstores, describe(more))
rc, out = archive("rerun-md2", "Maildir folders", mdroot, rstores)
md = mailbox.Maildir(os.path.join(mdroot, "Maildir"), factory=None, create=False)
for name in added:
    box = md.get_folder(name)
    got = sorted(box.get_bytes(k) for k in box.keys())
    check("rerun: Maildir %s holds every message once" % name,
          rc == 0 and got == sorted(lf(m[0]) for m in more[(name,)][1]))

# ---- an interrupted run leaves no half mailbox ----------------------------------------------------
big = os.path.join(work, "big")
body = "x" * 70 + "\r\n"
parts = ["[store]\nfile = Big.dbx\n"]
for i in range(20000):
    parts.append("[message]\ntext = %s\nflags = 0x81\n" %
                 quote("From: a@example.com\r\nSubject: Bulk %d\r\n\r\nFrom %d\r\n%s" %
                       (i, i, body * 20)))
write_stores(big, "".join(parts))
broot = os.path.join(work, "bigout")
mailfolder = os.path.join(broot, "Mail")
for sig in (signal.SIGINT, signal.SIGKILL):
    interrupted = False
    for attempt in range(3):
        subprocess.run(["rm", "-rf", broot])
        proc = subprocess.Popen([corvana, "-headless", "-data", os.path.join(work, "data-big"),
                                 "-mf", os.path.join(big, "Big.dbx"), "-a", "-p",
                                 "Mailbox files (mbox)", "-root", broot], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The folder "Mail" is made when the mailbox is begun: the run is inside the folder.
        while proc.poll() is None and not os.path.isdir(mailfolder):
            time.sleep(0.001)
        proc.send_signal(sig)
        proc.wait()
        if proc.returncode != 0:
            interrupted = True
            break
    check("interrupted (%s): the run was stopped inside the folder" % sig, interrupted)
    left = [os.path.join(d, f) for d, _, fs in os.walk(mailfolder) for f in fs]
    check("interrupted (%s): no mailbox, whole or half (%s)" % (sig, left), left == [])
rc, out = run("bigdone", "-mf", os.path.join(big, "Big.dbx"), "-a", "-p", "Mailbox files (mbox)",
              "-root", broot)
check("big: a run to the end writes the mailbox", rc == 0 and
      len(mailbox.mbox(os.path.join(broot, "Mail", "Big"), create=False)) == 20000)

# ---- Maildir ----------------------------------------------------------------------------------------
droot = os.path.join(work, "maildir")
rc, out = archive("md", "Maildir folders", droot)
check("maildir: exit 0 (%d: %s)" % (rc, out), rc == 0)
top = mailbox.Maildir(os.path.join(droot, "Maildir"), factory=None, create=False)
check("maildir: the tree's folders (%s)" % sorted(top.list_folders()),
      sorted(top.list_folders()) == ["Hotmail.Inbox", "Inbox", "Inbox.2002", "Work"])
check("maildir: the top holds no message", len(top) == 0)
for path, (store, messages) in MESSAGES.items():
    name = ".".join(path)
    box = top.get_folder(name)
    got = sorted((box.get_bytes(k), box.get_message(k).get_flags(), box.get_message(k).get_subdir())
                 for k in box.keys())
    want = sorted((lf(text), expected_flags(flags), "cur") for text, _, flags, _ in messages)
    check("maildir: %s messages, bytes and marks" % name, got == want)
    check("maildir: %s is marked a Maildir++ folder" % name,
          os.path.isfile(os.path.join(droot, "Maildir", "." + name, "maildirfolder")))

# A mail program changes the marks (the part after ":2,"): the message is still known.
cur = os.path.join(droot, "Maildir", ".Work", "cur")
only = os.listdir(cur)[0]
os.rename(os.path.join(cur, only), os.path.join(cur, only.split(":")[0] + ":2,ST"))
before = snapshot(droot + "/Maildir")
rc, out = archive("md2", "Maildir folders", droot)
check("maildir: second run adds nothing (%s)" % out, rc == 0 and "0 new files" in out)
check("maildir: second run leaves the files as they were", snapshot(droot + "/Maildir") == before)

# ---- contacts as vCard --------------------------------------------------------------------------
def parse_vcards(data):
    """A small vCard reader: CR LF lines, unfolded, BEGIN/END blocks of NAME:VALUE lines."""
    text = data.decode("utf-8")
    check("vcard: CR LF line ends", "\n" not in text.replace("\r\n", ""))
    for line in text.split("\r\n"):
        check("vcard: line of at most 75 octets", len(line.encode("utf-8")) <= 75)
    lines = text.replace("\r\n ", "").split("\r\n")
    cards, card = [], None
    for line in lines:
        if not line:
            continue
        name, _, value = line.partition(":")
        if name == "BEGIN":
            check("vcard: BEGIN:VCARD", value == "VCARD" and card is None)
            card = []
        elif name == "END":
            check("vcard: END:VCARD", value == "VCARD" and card is not None)
            cards.append(card)
            card = None
        else:
            unescaped = re.sub(r"\\([\\,;nN])",
                               lambda m: "\n" if m.group(1) in "nN" else m.group(1), value)
            card.append((name.upper(), unescaped, value))
    check("vcard: every card ends", card is None)
    return cards


cfile = os.path.join(work, "contacts.vcf")
rc, out = run("vcf", "-ff", os.path.join(stores, "Folders.dbx"), "-exportcontacts", cfile)
check("vcard: exit 0 (%s)" % out, rc == 0)
cards = parse_vcards(open(cfile, "rb").read())
by_mail = {}
for card in cards:
    fields = {}
    for name, value, _ in card:
        fields.setdefault(name, []).append(value)
    check("vcard: VERSION 4.0 first", card[0][:2] == ("VERSION", "4.0"))
    check("vcard: one FN", len(fields.get("FN", [])) == 1)
    for address in fields.get("EMAIL", []):
        by_mail[address] = fields
check("vcard: every sender is there (%s)" % sorted(by_mail),
      {"ann@example.com", "bob@example.com", "dee@example.com", "eve@example.com",
       "fay@example.com"} <= set(by_mail))
ann = by_mail.get("ann@example.com", {})
check("vcard: the name", ann.get("FN") == ["Ann"])
check("vcard: the dates seen", any("2002-03-21" in n for n in ann.get("NOTE", [])))

# A name that splits, an address holding a comma: vCard and the comma-separated export.
write_stores(os.path.join(work, "people"),
             "[store]\nfile = People.dbx\n[message]\ntext = \"From: x\\r\\n\\r\\nb\\r\\n\"\n"
             "flags = 0x81\nsender-name = \"Ward, Alice\"\nsender-address = \"\\\"a,b\\\"@example.com\"\n"
             "received = 2004-03-01 10:00:00\n")
people = os.path.join(work, "people", "People.dbx")
pfile = os.path.join(work, "people.vcf")
rc, out = run("pvcf", "-mf", people, "-exportcontacts", pfile)
cards = parse_vcards(open(pfile, "rb").read())
check("vcard: one card", len(cards) == 1)
if cards:
    fields = {name: raw for name, _, raw in cards[0]}
    check("vcard: the name splits (%s)" % fields.get("N"), fields.get("N") == "Ward;Alice;;;")
    check("vcard: the comma of a name is escaped", fields.get("FN") == "Ward\\, Alice")
sfile = os.path.join(work, "people.csv")
rc, out = run("pcsv", "-mf", people, "-exportcontacts", sfile)
rows = list(csv.reader(io.StringIO(open(sfile, encoding="utf-8", newline="").read())))
check("csv: three fields in the row holding a comma (%s)" % rows,
      len(rows) == 1 and len(rows[0]) == 3 and rows[0][2].endswith("@example.com") and
      "," in rows[0][2])

if failures:
    print("%d failure(s); the work folder is %s" % (len(failures), work))
    sys.exit(1)
subprocess.run(["rm", "-rf", work])
print("mail formats: all checks passed")
