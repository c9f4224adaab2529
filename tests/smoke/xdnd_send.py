# Drags a text/uri-list onto a window and drops it, as a file manager does
# (XDND 5, through the window's XdndProxy when it names one), then prints
# what the window answered: "taken" (finished, with a copy), "refused"
# (finished, not done), or "no answer".
# xdnd_send.py WINDOW-ID URI
import sys, time
from Xlib import X, Xatom, display
from Xlib.protocol import event

target = int(sys.argv[1], 0)
uris = (sys.argv[2] + "\r\n").encode()
d = display.Display()
atom = lambda name: d.intern_atom(name)
XdndAware, XdndProxy, XdndSelection = atom("XdndAware"), atom("XdndProxy"), atom("XdndSelection")
XdndEnter, XdndPosition, XdndStatus = atom("XdndEnter"), atom("XdndPosition"), atom("XdndStatus")
XdndDrop, XdndFinished, XdndLeave = atom("XdndDrop"), atom("XdndFinished"), atom("XdndLeave")
copy, uri_list = atom("XdndActionCopy"), atom("text/uri-list")
source = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
win = d.create_resource_object("window", target)

to = win
p = win.get_full_property(XdndProxy, Xatom.WINDOW)
if p and p.value:
    proxy = d.create_resource_object("window", p.value[0])
    q = proxy.get_full_property(XdndProxy, Xatom.WINDOW)
    if q and q.value and q.value[0] == p.value[0]:
        to = proxy
aware = to.get_full_property(XdndAware, Xatom.ATOM) or win.get_full_property(XdndAware, Xatom.ATOM)
if not aware:
    print("not aware")
    sys.exit(1)
source.set_selection_owner(XdndSelection, X.CurrentTime)

def send(kind, data):
    to.send_event(event.ClientMessage(window=win, client_type=kind, data=(32, [source.id] + data)))
    d.flush()

def wait_for(kind, seconds):
    end = time.time() + seconds
    while time.time() < end:
        while d.pending_events():
            e = d.next_event()
            if e.type == X.ClientMessage and e.client_type == kind:
                return e.data[1]
            if e.type == X.SelectionRequest:
                e.requestor.change_property(e.property, e.target, 8, uris)
                d.send_event(e.requestor, event.SelectionNotify(time=e.time, requestor=e.requestor,
                             selection=e.selection, target=e.target, property=e.property))
                d.flush()
        time.sleep(0.01)
    return None

send(XdndEnter, [5 << 24, uri_list, 0, 0])
g = win.get_geometry()
at = d.screen().root.translate_coords(win, g.width // 2, g.height // 2)
status = None
for _ in range(3):
    send(XdndPosition, [0, (at.x << 16) | at.y, X.CurrentTime, copy])
    status = wait_for(XdndStatus, 3)
    if status is not None:
        break
if status is None:
    print("no status")
    sys.exit(0)
send(XdndDrop, [0, X.CurrentTime, 0, 0])
done = wait_for(XdndFinished, 10)
if done is None:
    print("no answer")
elif done[1] & 1 and done[2] == copy:
    print("taken")
elif not done[1] & 1:
    print("refused")
else:
    print("odd answer", list(done))
