/*
 * Lets senders of dragged files learn whether the program really took them. open() makes a tiny
 * window on a second X connection and names it in properties as the proxy for SDL's window, so the
 * drag messages arrive there. pump() reads them: a drop leads to a request for the file list, the
 * list's first file is noted with the platform under a ticket, and the sender waits under that
 * ticket. The platform's answer, collected by a later part of pump() or a later call, ends the
 * exchange. Nothing moves unless pump() is called repeatedly.
 */
#include "platform/sdl/x11_drops.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <string>
#include <utility>

#include "platform/drops.h"
#include "platform/sdl/display_loss.h"

namespace kv {

namespace {

constexpr long XDND_VERSION = 5;

// Any error on this connection (a sender's window gone meanwhile) is no
// reason to end: the handler in force otherwise is SDL's, which passes it
// to Xlib's, which exits. Every batch of requests is synchronised before
// the guard ends, so no error of ours arrives later.
int ignore_error(Display*, XErrorEvent*) { return 0; }
struct IgnoreErrors {
  Display* d;
  XErrorHandler old;
  explicit IgnoreErrors(Display* display) : d(display), old(XSetErrorHandler(ignore_error)) {}
  // The handler belongs to the whole process, not to one connection, so it is put back as soon as
  // the requests made under the guard have been answered.
  ~IgnoreErrors() {
    XSync(d, False);
    XSetErrorHandler(old);
  }
};

void quiet_exit(Display*, void*) {}  // a lost connection: see display_loss

}  // namespace

// A drag moves through three states here: source while it is over the window, dropping while its
// data is on the way, and waiting until the program has answered.
struct X11Drops::Link {
  Display* d = nullptr;
  Window target = 0;  // SDL's window
  Window proxy = 0;
  Atom aware = 0, proxy_atom = 0, enter = 0, position = 0, status = 0, leave = 0, drop = 0, finished = 0,
       selection = 0, copy = 0, type_list = 0, uri_list = 0, property = 0;
  Window source = 0;  // of the drag over the window now
  bool source_has_files = false;
  Window dropping = 0;  // dropped, its data asked for
  uint32_t next_ticket = 0;
  std::vector<std::pair<uint32_t, Window>> waiting;  // noted drops and their senders

  // The message names SDL's window as its origin, not the proxy, because that is the window the
  // sender believes it is dealing with. With an empty event mask the server delivers it to the
  // client that created the window.
  void send(Window to, Atom type, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = d;
    e.xclient.window = to;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(target);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(d, to, False, NoEventMask, &e);
  }
  void finish(Window to, bool taken) {
    send(to, finished, taken ? 1 : 0, taken ? static_cast<long>(copy) : 0, 0, 0);
  }

  bool offers_files(const XClientMessageEvent& m) {
    if (!(m.data.l[1] & 1)) {
      for (int i = 2; i <= 4; ++i)
        if (static_cast<Atom>(m.data.l[i]) == uri_list) return true;
      return false;
    }
    // More than three types: the sender's list.
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    bool found = false;
    // The length counts 32-bit units, so at most 1024 types are looked at. Xlib hands format 32
    // data back as longs, which is why it can be read as Atoms.
    if (XGetWindowProperty(d, static_cast<Window>(m.data.l[0]), type_list, 0, 1024, False, XA_ATOM, &type, &format,
                           &items, &left, &data) == Success &&
        data) {
      if (type == XA_ATOM && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < items && !found; ++i) found = atoms[i] == uri_list;
      }
      XFree(data);
    }
    return found;
  }

  void message(const XClientMessageEvent& m) {
    const auto from = static_cast<Window>(m.data.l[0]);
    if (m.message_type == enter) {
      source = from;
      // The top byte holds the sender's protocol version and bit 0 says there is a type list:
      // 0x05000001 means version 5 with a list. Senders below version 3 count as bringing no
      // files.
      source_has_files = (m.data.l[1] >> 24) >= 3 && offers_files(m);
    } else if (m.message_type == position) {
      // Whether the program takes it is known once it has the file; until
      // then a drag that brings files may drop, with a copy.
      const bool may = from == source && source_has_files;
      // Bit 0 accepts the drop and bit 1 asks for further position messages, so 3 is yes and 2 is
      // no; the empty rectangle leaves no area where the sender may stay silent.
      send(from, status, may ? 3 : 2, 0, 0, may ? static_cast<long>(copy) : 0);
    } else if (m.message_type == leave) {
      if (from == source) source = 0;
    } else if (m.message_type == drop) {
      // A refused drop is still answered, or its sender would go on waiting.
      if (from != source || !source_has_files) {
        finish(from, false);
      } else {
        dropping = from;
        // The data comes later as a SelectionNotify to the proxy, which selection_arrived()
        // handles; the time passed on is the one from the drop message.
        XConvertSelection(d, selection, uri_list, property, proxy, static_cast<Time>(m.data.l[2]));
      }
      source = 0;
    }
  }

  void selection_arrived(const XSelectionEvent& s) {
    if (!dropping) return;
    const Window from = dropping;
    dropping = 0;
    std::string list;
    if (s.property != None) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, left = 0;
      unsigned char* data = nullptr;
      // True deletes the property once it has been read to its end, leaving it clear for the next
      // drop.
      if (XGetWindowProperty(d, proxy, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &items, &left,
                             &data) == Success &&
          data) {
        if (format == 8) list.assign(reinterpret_cast<const char*>(data), items);
        XFree(data);
      }
    }
    std::string path;
    if (!first_file_of_uri_list(list, &path)) {
      finish(from, false);
      return;
    }
    // Ticket 0 is never given out: after 0xFFFFFFFF the count wraps to 0 and is moved on to 1.
    if (++next_ticket == 0) next_ticket = 1;
    // The sender is recorded before the platform hears of the drop, so an answer to this ticket
    // has an entry to find.
    waiting.emplace_back(next_ticket, from);
    platform_note_drop(path.c_str(), next_ticket);
  }
};

X11Drops::X11Drops(std::unique_ptr<Link> link) : link_(std::move(link)) {}

std::unique_ptr<X11Drops> X11Drops::open(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  auto l = std::make_unique<Link>();
  l->d = XOpenDisplay(nullptr);
  if (!l->d) return nullptr;
  XSetIOErrorExitHandler(l->d, quiet_exit, nullptr);
  l->target = info.info.x11.window;
  const struct {
    Atom* atom;
    const char* name;
  } atoms[] = {{&l->aware, "XdndAware"},         {&l->proxy_atom, "XdndProxy"},   {&l->enter, "XdndEnter"},
               {&l->position, "XdndPosition"},   {&l->status, "XdndStatus"},      {&l->leave, "XdndLeave"},
               {&l->drop, "XdndDrop"},           {&l->finished, "XdndFinished"},  {&l->selection, "XdndSelection"},
               {&l->copy, "XdndActionCopy"},     {&l->type_list, "XdndTypeList"}, {&l->uri_list, "text/uri-list"},
               {&l->property, "KORVELIN_DROP"}};
  for (const auto& a : atoms) *a.atom = XInternAtom(l->d, a.name, False);
  {
    IgnoreErrors guard(l->d);
    // Never mapped, so it is never seen; it serves only as an address for messages and for the
    // requested data.
    l->proxy = XCreateWindow(l->d, DefaultRootWindow(l->d), -1, -1, 1, 1, 0, CopyFromParent, InputOnly,
                             CopyFromParent, 0, nullptr);
    // Xlib reads format 32 properties from an array of long, even where long has 64 bits, so both
    // values are held as long.
    const long version = XDND_VERSION;
    // Senders read the version from the proxy or from the window itself.
    for (Window w : {l->proxy, l->target})
      XChangeProperty(l->d, w, l->aware, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&version), 1);
    // The proxy also names itself, which is how a sender tells a living proxy from a stale
    // property.
    const long proxy = static_cast<long>(l->proxy);
    for (Window w : {l->proxy, l->target})
      XChangeProperty(l->d, w, l->proxy_atom, XA_WINDOW, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&proxy), 1);
  }
  return std::unique_ptr<X11Drops>(new X11Drops(std::move(l)));
}

X11Drops::~X11Drops() {
  if (display_lost()) return;  // nothing more to say to that server
  {
    IgnoreErrors guard(link_->d);
    // Senders still waiting are told their file was not taken. The property goes before the window
    // it names, and the guard's block ends before the connection closes because its destructor
    // still synchronises on it.
    for (const auto& w : link_->waiting) link_->finish(w.second, false);
    XDeleteProperty(link_->d, link_->target, link_->proxy_atom);
    XDestroyWindow(link_->d, link_->proxy);
  }
  XCloseDisplay(link_->d);
}

bool X11Drops::busy() const { return link_->source || link_->dropping || !link_->waiting.empty(); }

void X11Drops::pump() {
  if (display_lost()) return;
  Link& l = *link_;
  IgnoreErrors guard(l.d);
  // XNextEvent blocks on an empty queue, so it is called only when XPending has counted an event.
  while (XPending(l.d) > 0 && !display_lost()) {
    XEvent e;
    XNextEvent(l.d, &e);
    if (e.type == ClientMessage && e.xclient.format == 32)
      l.message(e.xclient);
    else if (e.type == SelectionNotify && e.xselection.requestor == l.proxy)
      l.selection_arrived(e.xselection);
  }
  uint32_t ticket = 0;
  bool taken = false;
  // Answers may come in any order, so each is matched by ticket; one with no entry is dropped. The
  // guard's XSync at the end also flushes the replies to the server.
  while (platform_take_drop_answer(&ticket, &taken)) {
    for (auto it = l.waiting.begin(); it != l.waiting.end(); ++it) {
      if (it->first != ticket) continue;
      l.finish(it->second, taken);
      l.waiting.erase(it);
      break;
    }
  }
}

}  // namespace kv
