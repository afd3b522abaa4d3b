/*
 * Opens a child window inside the host's on an X connection of its own, shows a plug-in's ports in
 * it and turns mouse input into port values. Control comes in through idle(), which works off the
 * waiting X events and then draws a frame if one is due. Values sit in one array indexed by port
 * number: the host's arrive through portEvent and setValue, the user's through press or motion and
 * then write, which also tells the host. Rotor angles come from the plug-in's output ports where
 * it has them, otherwise from a model stepped by the clock. The first idle() call resets that
 * model, so the host's initial values should be in by then.
 */
#include "ui/RotaryWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <numbers>

#include "ui/ControlValue.h"

// Last: X's headers define macros (None, Status) that other names share.
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <cairo/cairo.h>

// Xlib's hook for an extension's errors, which it consults for every error
// on a connection before the process-wide handler; from Xlibint.h, whose
// other definitions (min, max) would clash with the standard library's.
extern "C" int (*XESetError(Display*, int, int (*)(Display*, xError*, XExtCodes*, int*)))(Display*, xError*,
                                                                                     XExtCodes*, int*);

namespace {

constexpr double kPi = std::numbers::pi;

// Seconds on the monotonic clock: a change of the time of day can't make the difference between
// two calls jump or go negative.
double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct Colour {
    double r, g, b;
};
constexpr Colour kWood{0.23, 0.16, 0.11};
constexpr Colour kPanel{0.11, 0.09, 0.08};
constexpr Colour kGrille{0.17, 0.14, 0.12};
constexpr Colour kAccent{0.91, 0.64, 0.24};
constexpr Colour kText{0.92, 0.87, 0.81};
constexpr Colour kDim{0.55, 0.50, 0.45};
constexpr Colour kMetal{0.70, 0.68, 0.64};

void colour(cairo_t* cr, Colour c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

// Leaves the outline as the current path for the caller to fill. cairo_arc draws a line from the
// current point to its start, which gives the straight sides; the new sub-path keeps the first
// corner from being joined to whatever was drawn before.
void roundedRect(cairo_t* cr, const Rect& r, double radius)
{
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.x + r.w - radius, r.y + radius, radius, -kPi / 2, 0);
    cairo_arc(cr, r.x + r.w - radius, r.y + r.h - radius, radius, 0, kPi / 2);
    cairo_arc(cr, r.x + radius, r.y + r.h - radius, radius, kPi / 2, kPi);
    cairo_arc(cr, r.x + radius, r.y + radius, radius, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// Text centred on x, its baseline at y, made smaller where it would be
// wider than `fit`.
void centredText(cairo_t* cr, const std::string& s, double x, double y, double size, Colour c, bool bold = false,
                 double fit = 0)
{
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    if (fit > 0 && e.width > fit) {
        // Width grows about in step with the font size: text 80 wide at size 10 with a fit of 64
        // is set at size 8. It is measured again because the centring below needs the new extents.
        cairo_set_font_size(cr, size * fit / e.width);
        cairo_text_extents(cr, s.c_str(), &e);
    }
    colour(cr, c);
    // The ink begins x_bearing to the right of the pen, so that is taken off to centre the ink
    // itself.
    cairo_move_to(cr, x - e.width / 2 - e.x_bearing, y);
    cairo_show_text(cr, s.c_str());
    // Showing text leaves a current point at its end; without this the next arc would start with a
    // line drawn from there.
    cairo_new_path(cr);
}

// A direction on the top view: turn 0 faces the listener (down), between
// the microphones; microphone 1 sits at minus half the microphone angle.
double cairoAngle(double turn) { return kPi / 2 - 2 * kPi * turn; }

// After a longer gap between frames (a host that stopped calling idle for
// a while) the rotors move on by this much, in seconds, and no more, so
// that a frame never takes long to step them.
constexpr double kMaxCatchUp = 10.0;

}  // namespace

// All state of one window. It also serves as the private data of the X error hook, which holds a
// plain pointer to it, so it must stay at one address until the connection is closed.
struct RotaryWindow::Private {
    std::span<const PortSpec> ports;
    WindowHost host;
    Layout layout;
    // One entry for each port, outputs included, so a port number is the index. Inputs are held
    // clamped to their range; outputs are held as received.
    std::vector<float> values;
    RotorModel model;

    Display* display = nullptr;
    Window window = 0;
    // Each frame is drawn into an image of the window's size and put into
    // the window whole: no flicker, and cairo keeps nothing per connection.
    cairo_surface_t* image = nullptr;
    // Describes the window's pixel format and row layout. Its data pointer is set only while
    // putImage runs, as the pixels belong to someone else.
    XImage* frameImage = nullptr;
    GC gc = nullptr;
    Visual* visual = nullptr;
    int depth = 0;
    XExtCodes* codes = nullptr;
    // Carries the pointer from the connection back to this object for onError. Once added to the
    // connection's list it is freed by XCloseDisplay, not here.
    XExtData* errorSink = nullptr;
    int width = 0, height = 0;

    // Ports the window follows when the plug-in has them.
    int32_t hornAnglePort = -1, drumAnglePort = -1, activeSpeedPort = -1;
    int32_t micAnglePort = -1;

    bool drawerOpen = false;
    // Asks the next due frame to redraw; setting it draws nothing by itself, so many changes
    // between two frames cost one drawing.
    bool dirty = true;
    bool wasMoving = false;
    bool started = false;
    // Set when the window was destroyed or its image could not be made again after a resize;
    // idle() then stops handling events and returns 1.
    bool gone = false;
    bool closing = false;
    int xErrors = 0;
    double lastFrame = 0, lastStep = 0;
    // Turns are fractions of a revolution, so 0.25 is a quarter turn.
    double hornTurn = 0, drumTurn = 0;          // as last drawn
    double hornSweep = 0, drumSweep = 0;        // turned since the frame before

    int32_t dragPort = -1;
    // dragY is in window pixels. dragPosition is the place along the travel before rounding to a
    // value the port takes, so small movements add up on a port with whole-number steps.
    double dragY = 0, dragPosition = 0;
    int32_t pressPort = -1;
    Time pressTime = 0;

    ~Private();
    bool openWindow();
    bool makeImage();
    void freeImage();
    void putImage();
    void handle(const XEvent& e);
    void press(const XButtonEvent& b);
    void motion(const XMotionEvent& m);
    void write(uint32_t port, float v);
    void setValue(uint32_t port, float v);
    void frame(double t);
    void draw();

    // The largest scale at which the whole layout fits, with the spare room split evenly by the
    // two origins. A 600 by 300 layout in a 900 by 600 window gets min(1.5, 2) = 1.5, an x origin
    // of 0 and a y origin of (600 - 450) / 2 = 75.
    double scale() const { return std::min(width / layout.width, height / layout.height); }
    double originX() const { return (width - layout.width * scale()) / 2; }
    double originY() const { return (height - layout.height * scale()) / 2; }

    void drawSwitch(cairo_t* cr, const Widget& w);
    void drawKnob(cairo_t* cr, const Widget& w);
    void drawToggle(cairo_t* cr, const Widget& w);
    void drawDrawerButton(cairo_t* cr, const Widget& w);
    void drawPicture(cairo_t* cr);
    void drawRotor(cairo_t* cr, double cx, double cy, double r, double turn, double sweep, bool horn);
    void drawValueBubble(cairo_t* cr, const Widget& w);

    static int onError(Display* d, xError* e, XExtCodes* codes, int* ret);
};

// Errors on the window's own connection come here, never to the host's
// process-wide handler (whose default ends the process). One while the
// window closes is expected: the host may have destroyed the parent, and
// with it this window, already.
int RotaryWindow::Private::onError(Display* d, xError* e, XExtCodes* codes, int* ret)
{
    // The hook gets no user pointer, so the window is looked up through the extension number that
    // openWindow registered on this connection.
    XExtData* data = XFindOnExtensionList(XEHeadOfExtensionList(XEDataObject{.display = d}), codes->extension);
    auto* self = data != nullptr ? reinterpret_cast<Private*>(data->private_data) : nullptr;
    if (self != nullptr && !self->closing) {
        ++self->xErrors;
        // Errors go on being counted, but only the first three are printed, so a window that fails
        // on each frame doesn't flood the host's output.
        if (self->xErrors <= 3)
            std::fprintf(stderr, "rotary window: X error %d on request %d.%d\n", e->errorCode, e->majorCode,
                         e->minorCode);
    }
    *ret = 0;
    // A nonzero return tells Xlib the error is dealt with, which keeps it from the process-wide
    // handler.
    return 1;
}

namespace {
// Without a free_private function Xlib would call XFree on private_data when the connection
// closes, and that pointer is the Private object, owned by a unique_ptr.
int keepPrivateData(XExtData*) { return 0; }
}  // namespace

// May return false half way through; whatever exists by then is released by the destructor, which
// checks each part. The error hook goes in before the first request that names the host's window,
// since a bad parent id would otherwise reach the host's handler.
bool RotaryWindow::Private::openWindow()
{
    display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    // Registers an extension on the client side only, to get a number of our own under which the
    // hook and its data can be stored.
    codes = XAddExtension(display);
    if (codes != nullptr) {
        errorSink = static_cast<XExtData*>(std::calloc(1, sizeof(XExtData)));
        if (errorSink != nullptr) {
            errorSink->number = codes->extension;
            errorSink->private_data = reinterpret_cast<XPointer>(this);
            errorSink->free_private = keepPrivateData;
            XAddToExtensionList(XEHeadOfExtensionList(XEDataObject{.display = display}), errorSink);
        }
        XESetError(display, codes->extension, onError);
    }
    XWindowAttributes parent{};
    // Fails when the parent id names no window. The parent's visual and depth are used for the
    // child, which can then inherit its colormap; a different visual would need one of its own.
    if (!XGetWindowAttributes(display, static_cast<Window>(host.parent), &parent))
        return false;
    const double s = host.scale > 0 ? host.scale : 1.0;
    width = static_cast<int>(std::lround(layout.width * s));
    height = static_cast<int>(std::lround(layout.height * s));
    XSetWindowAttributes a{};
    // With no background the server doesn't paint the window before an expose, so there is no
    // flash of plain colour ahead of the next frame.
    a.background_pixmap = None;
    // Structure events bring the resizes and the destruction that handle() acts on. Pointer motion
    // is reported with or without a button held, so motion() has to check for a drag itself.
    a.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    window = XCreateWindow(display, static_cast<Window>(host.parent), 0, 0, static_cast<unsigned>(width),
                           static_cast<unsigned>(height), 0, parent.depth, InputOutput, parent.visual,
                           CWBackPixmap | CWEventMask, &a);
    XSizeHints* hints = XAllocSizeHints();
    if (hints != nullptr) {
        // The smallest size hinted is half the natural one at this scale.
        hints->flags = PMinSize | PBaseSize;
        hints->min_width = static_cast<int>(std::lround(layout.width * s / 2));
        hints->min_height = static_cast<int>(std::lround(layout.height * s / 2));
        hints->base_width = width;
        hints->base_height = height;
        XSetWMNormalHints(display, window, hints);
        XFree(hints);
    }
    XMapRaised(display, window);
    visual = parent.visual;
    depth = parent.depth;
    gc = XCreateGC(display, window, 0, nullptr);
    // Requests are only queued until now, so an error from creating the window would arrive later.
    // Waiting for the server here makes the count of errors below meaningful.
    XSync(display, False);
    return xErrors == 0 && makeImage();
}

// Makes both halves of the frame for the current width and height, which must be set first. On
// failure it may leave one half behind; freeImage copes with that.
bool RotaryWindow::Private::makeImage()
{
    image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS)
        return false;
    // No pixel memory yet. A bytes-per-line of 0 has Xlib work out the row length from the width
    // and the 32-bit padding.
    frameImage = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                              static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    return frameImage != nullptr;
}

// Resets both pointers, so it can be called again, or before makeImage ever ran.
void RotaryWindow::Private::freeImage()
{
    if (frameImage != nullptr) {
        frameImage->data = nullptr;  // not Xlib's to free
        XDestroyImage(frameImage);
        frameImage = nullptr;
    }
    if (image != nullptr)
        cairo_surface_destroy(image);
    image = nullptr;
}

// cairo's pixels are 0x00RRGGBB words, what a 24-bit TrueColor visual
// takes as they are; any other visual gets them converted.
void RotaryWindow::Private::putImage()
{
    // The surface must have been flushed first, as draw() does, since its memory is read directly
    // here.
    const auto* pixels = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    XImage* x = frameImage;
    // The pixels go out unchanged only if size, channel masks, byte order and row length all
    // agree; a different row length alone would shear the picture.
    if (x->bits_per_pixel == 32 && x->red_mask == 0xff0000 && x->green_mask == 0xff00 && x->blue_mask == 0xff &&
        x->byte_order == LSBFirst && stride == x->bytes_per_line) {
        // The pixels are lent for one call. XPutImage reads them but doesn't write, which is why
        // the const can be cast away.
        x->data = reinterpret_cast<char*>(const_cast<unsigned char*>(pixels));
        XPutImage(display, window, gc, x, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
        x->data = nullptr;
        return;
    }
    // Sized by the X image's own row length, padding included. The buffer ends with this function,
    // so the data pointer is cleared again at the end.
    std::vector<char> converted(static_cast<std::size_t>(x->bytes_per_line) * static_cast<std::size_t>(height));
    x->data = converted.data();
    // Maps 0 to 255 onto the full range of a channel, rounded to nearest, and shifts it into
    // place. For a 5-bit red mask 0xf800 the shift is 11 and the top 31: 128 becomes (128 * 31 +
    // 127) / 255 = 16, then 0x8000. An empty mask is caught first, because the search for its
    // lowest set bit would find none.
    auto scale = [](uint32_t v, unsigned long mask) {
        if (mask == 0)
            return 0ul;
        int shift = 0;
        while (((mask >> shift) & 1ul) == 0)
            ++shift;
        const unsigned long top = mask >> shift;
        return ((static_cast<unsigned long>(v) * top + 127) / 255) << shift;
    };
    for (int y = 0; y < height; ++y) {
        // Rows are stepped by cairo's stride in bytes, which may be longer than the width needs.
        const auto* row = reinterpret_cast<const uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y) * stride);
        for (int px = 0; px < width; ++px) {
            const uint32_t p = row[px];
            // XPutPixel takes care of the image's bits per pixel and byte order, so only the
            // channel bits are made up here.
            XPutPixel(x, px, y,
                      scale((p >> 16) & 0xff, x->red_mask) | scale((p >> 8) & 0xff, x->green_mask) |
                          scale(p & 0xff, x->blue_mask));
        }
    }
    XPutImage(display, window, gc, x, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    x->data = nullptr;
}

// The order matters: closing is set first so that expected errors stay quiet, and the XSync brings
// them in while this object still exists for onError to look at. Closing the connection comes
// last, as the steps before it need it.
RotaryWindow::Private::~Private()
{
    closing = true;
    freeImage();
    if (display != nullptr) {
        if (gc != nullptr)
            XFreeGC(display, gc);
        // After a DestroyNotify the id is no longer valid. Where gone came from a failed image
        // instead, the server removes the window when the connection closes.
        if (window != 0 && !gone)
            XDestroyWindow(display, window);
        XSync(display, False);
        XCloseDisplay(display);
    }
}

// Returns null if the host gave no parent or any X step failed, having released what was made. The
// ports are kept as a span, not copied, so the list must outlive the window. The layout is worked
// out before openWindow, which takes the window's size from it.
std::unique_ptr<RotaryWindow> RotaryWindow::open(std::span<const PortSpec> ports, const WindowHost& host)
{
    auto p = std::make_unique<Private>();
    p->ports = ports;
    p->host = host;
    p->layout = layoutFor(ports);
    p->values.resize(ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i)
        p->values[i] = ports[i].defaultValue;
    p->hornAnglePort = findPort(ports, "hornAngle", PortKind::ControlOut);
    p->drumAnglePort = findPort(ports, "drumAngle", PortKind::ControlOut);
    p->activeSpeedPort = findPort(ports, "activeSpeed", PortKind::ControlOut);
    p->micAnglePort = findPort(ports, "micAngle", PortKind::ControlIn);
    if (host.parent == 0 || !p->openWindow())
        return nullptr;
    return std::unique_ptr<RotaryWindow>(new RotaryWindow(std::move(p)));
}

// Tells the host the size that was chosen, where it offers a way to resize.
RotaryWindow::RotaryWindow(std::unique_ptr<Private> p) : p_(std::move(p))
{
    if (p_->host.resize != nullptr)
        p_->host.resize->ui_resize(p_->host.resize->handle, p_->width, p_->height);
}

RotaryWindow::~RotaryWindow() = default;

unsigned long RotaryWindow::xid() const { return p_->window; }

void RotaryWindow::portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    // Format 0 is LV2's plain float for a control port. Everything else is dropped here, before
    // the port number is used as an index.
    if (format != 0 || size != sizeof(float) || port >= p_->ports.size() || !p_->ports[port].isControl())
        return;
    const float v = *static_cast<const float*>(buffer);
    // True only for NaN. Stored in an angle output it would differ from itself at each frame and
    // force endless redrawing.
    if (v != v)
        return;
    // Goes to setValue and not to write, so a value from the host is never sent back to it.
    p_->setValue(port, v);
}

// Stores and shows a value without telling the host. Inputs are clamped but not rounded to whole
// steps; that happens in write, for the user's changes.
void RotaryWindow::Private::setValue(uint32_t port, float v)
{
    const PortSpec& spec = ports[port];
    if (spec.kind == PortKind::ControlOut) {
        values[port] = v;
    } else {
        values[port] = control_value::clamp(spec, v);
        // A plug-in that reports either angle drives the picture itself, so the model isn't fed
        // then.
        if (hornAnglePort < 0 && drumAnglePort < 0)
            model.set(spec.symbol, values[port]);
    }
    dirty = true;
}

// The one way a change made by the user gets out. It is rounded to a value the port takes and
// dropped if nothing changed: a wheel notch up at the top of a 0 to 2 port asks for 3, is clamped
// to 2 and sends nothing.
void RotaryWindow::Private::write(uint32_t port, float v)
{
    v = control_value::quantise(ports[port], v);
    if (v == values[port])
        return;
    // Stored before the host is told, so the window shows the change without waiting for an
    // answer.
    setValue(port, v);
    if (host.write != nullptr)
        host.write(host.controller, port, sizeof(float), 0, &v);
}

int RotaryWindow::idle()
{
    Private& p = *p_;
    // The test of gone comes first, so events still queued after the window's end are left alone.
    // XPending also flushes requests not yet sent.
    while (!p.gone && XPending(p.display) > 0) {
        XEvent e;
        XNextEvent(p.display, &e);
        p.handle(e);
    }
    // A nonzero result tells an LV2 host that the interface has closed.
    if (p.gone)
        return 1;
    // Taken after the events, so a frame shows what they changed. At 30 frames a second one is due
    // 0.8 / 30, about 27 ms, after the last instead of 33.
    const double t = now();
    if (!p.started) {
        // The host has sent the controls' values by now: the rotors start
        // where an activated plug-in starts with them.
        p.model.reset();
        p.started = true;
        p.lastStep = t;
        // Pretends the last frame was a second ago, so the first is due at once at any rate above
        // 0.8 per second.
        p.lastFrame = t - 1.0;
    }
    // A little early is on time: hosts' timers jitter.
    if (t - p.lastFrame >= 0.8 / p.host.frameRate)
        p.frame(t);
    return 0;
}

// Only asks the server for the new size. Width, height and image follow when idle() meets the
// ConfigureNotify, which keeps the three in step. Sizes of zero or less are refused with 1.
int RotaryWindow::resize(int width, int height)
{
    if (width <= 0 || height <= 0)
        return 1;
    XResizeWindow(p_->display, p_->window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(p_->display, False);
    return 0;
}

// Brings the rotors up to time t and draws only if something visible changed, so a window at rest
// costs no drawing.
void RotaryWindow::Private::frame(double t)
{
    lastFrame = t;
    const bool follows = hornAnglePort >= 0 || drumAnglePort >= 0;
    double horn, drum;
    bool moving = false;
    if (follows) {
        // Degrees become turns: 90 / 360 = 0.25. A rotor whose port is missing stays at 0.
        horn = hornAnglePort >= 0 ? values[static_cast<std::size_t>(hornAnglePort)] / 360.0 : 0.0;
        drum = drumAnglePort >= 0 ? values[static_cast<std::size_t>(drumAnglePort)] / 360.0 : 0.0;
        // Angles from ports come without a speed, so no blur is drawn for them.
        hornSweep = drumSweep = 0;
    } else {
        const double before[2] = {model.horn().phase(), model.drum().phase()};
        model.advance(std::min(t - lastStep, kMaxCatchUp));
        horn = model.horn().phase();
        drum = model.drum().phase();
        // The sweep since the last frame, drawn as a blur when the rotor
        // turns too fast for single frames to show.
        hornSweep = model.horn().currentSpeed() * (t - lastStep);
        drumSweep = model.drum().currentSpeed() * (t - lastStep);
        // The phases are compared too, so the step in which a rotor comes to rest still counts as
        // movement.
        moving = !model.still() || horn != before[0] || drum != before[1];
    }
    lastStep = t;
    // wasMoving gives one more drawing after the rotors stop; otherwise the last blur and speed
    // would stay on the screen.
    if (dirty || moving || wasMoving || horn != hornTurn || drum != drumTurn) {
        hornTurn = horn;
        drumTurn = drum;
        draw();
        dirty = false;
    }
    wasMoving = moving;
}

void RotaryWindow::Private::handle(const XEvent& e)
{
    switch (e.type) {
    case Expose: dirty = true; break;
    case ConfigureNotify:
        // ConfigureNotify comes for moves as well, and those need no new image.
        if (e.xconfigure.window == window && (e.xconfigure.width != width || e.xconfigure.height != height)) {
            width = e.xconfigure.width;
            height = e.xconfigure.height;
            freeImage();
            // Nothing can be drawn without an image, so the window gives up and idle() reports it
            // closed.
            if (!makeImage())
                gone = true;
            dirty = true;
        }
        break;
    case DestroyNotify:
        if (e.xdestroywindow.window == window)
            gone = true;
        break;
    case ButtonPress: press(e.xbutton); break;
    case ButtonRelease:
        // Redrawn once more so that the bubble with the value disappears.
        if (e.xbutton.button == Button1 && dragPort >= 0) {
            dragPort = -1;
            dirty = true;
        }
        break;
    case MotionNotify: motion(e.xmotion); break;
    default: break;
    }
}

void RotaryWindow::Private::press(const XButtonEvent& b)
{
    const double s = scale();
    // Undoes the translation and scaling that draw() applies, so hits are tested in the same units
    // as the widgets' boxes.
    const double x = (b.x - originX()) / s, y = (b.y - originY()) / s;
    const Widget* w = layout.at(x, y, drawerOpen);
    if (w == nullptr)
        return;
    // Handled before anything else because this button's port is -1, which must not reach the
    // arrays below.
    if (w->kind == WidgetKind::Drawer) {
        if (b.button == Button1) {
            drawerOpen = !drawerOpen;
            dirty = true;
        }
        return;
    }
    const auto port = static_cast<uint32_t>(w->port);
    const PortSpec& spec = ports[port];
    const float v = values[port];
    // X reports the wheel as presses of button 4 for up and 5 for down.
    const bool up = b.button == Button4, down = b.button == Button5;
    const bool fine = (b.state & (ShiftMask | ControlMask)) != 0;
    if (up || down) {
        const float sign = up ? 1.0f : -1.0f;
        if (spec.control == ControlKind::Continuous || spec.control == ControlKind::Logarithmic) {
            // A notch is a fiftieth of the travel, or a five-hundredth with a modifier. Going
            // through the position makes a logarithmic port move by equal ratios: from 20 to 20000
            // each notch multiplies by 1000 to the power 0.02, about 1.15.
            const double step = sign * (fine ? 0.002 : 0.02);
            write(port, control_value::atPosition(spec, control_value::position(spec, v) + step));
        } else if (spec.control == ControlKind::Toggle) {
            // The direction picks the end, so further notches the same way change nothing.
            write(port, up ? spec.maximum : spec.minimum);
        } else {
            write(port, v + sign);
        }
        return;
    }
    if (b.button != Button1)
        return;
    // Times are the server's, in milliseconds. The time is renewed by the second press too, so a
    // quick third one also counts as a repeat.
    const bool twice = pressPort == w->port && b.time - pressTime < 400;
    pressPort = w->port;
    pressTime = b.time;
    switch (w->kind) {
    case WidgetKind::Switch: {
        // Fast at the top, Stop at the bottom.
        const int positions = static_cast<int>(spec.maximum - spec.minimum) + 1;
        // The same division as in drawSwitch, but without its gaps. In a box 182 high with three
        // positions, a press 100 down gives 100 / 182 * 3 = 1.6, so 1, the middle one. The clamp
        // covers rounding at the edges.
        const int from = std::clamp(static_cast<int>((y - w->box.y) / w->box.h * positions), 0, positions - 1);
        write(port, spec.maximum - static_cast<float>(from));
        break;
    }
    // A value between the two ends counts as off, as drawToggle shows it, and goes to the maximum.
    case WidgetKind::Toggle: write(port, v == spec.maximum ? spec.minimum : spec.maximum); break;
    case WidgetKind::Knob:
        if (twice) {
            write(port, spec.defaultValue);
            // The first press began a drag; this one must not let a later movement pull the knob
            // off its default.
            dragPort = -1;
        } else {
            // A press alone writes nothing; it records where the drag starts and brings up the
            // value bubble.
            dragPort = w->port;
            dragY = b.y;
            dragPosition = control_value::position(spec, v);
            dirty = true;
        }
        break;
    case WidgetKind::Drawer: break;
    }
}

void RotaryWindow::Private::motion(const XMotionEvent& m)
{
    if (dragPort < 0)
        return;
    const auto port = static_cast<uint32_t>(dragPort);
    const PortSpec& spec = ports[port];
    // The whole travel over 200 layout units; a tenth as fast with Shift or
    // Control. The start moves along, so letting go of the modifier keeps
    // the knob where it is.
    const bool fine = (m.state & (ShiftMask | ControlMask)) != 0;
    // In window pixels: at scale 1.5 the full travel takes 300, or 3000 with a modifier held.
    const double travel = 200.0 * scale() * (fine ? 10.0 : 1.0);
    // The window's y grows downwards, so moving up raises the value. Clamping at each event means
    // that turning back after overshooting an end takes effect at once.
    dragPosition = std::clamp(dragPosition + (dragY - m.y) / travel, 0.0, 1.0);
    dragY = m.y;
    // The rounded value isn't fed back into dragPosition. On a whole-number port from 0 to 4 at
    // scale 1, about 25 pixels in single steps therefore add up to the change from 0 to 1.
    write(port, control_value::atPosition(spec, dragPosition));
    dirty = true;
}

void RotaryWindow::Private::draw()
{
    cairo_t* cr = cairo_create(image);
    colour(cr, kWood);
    cairo_paint(cr);
    // The origin is in pixels, so the translation has to come before the scaling.
    cairo_translate(cr, originX(), originY());
    const double s = scale();
    cairo_scale(cr, s, s);

    roundedRect(cr, layout.picture, 8);
    colour(cr, kPanel);
    cairo_fill(cr);
    if (!drawerOpen)
        drawPicture(cr);
    for (const Widget& w : layout.widgets) {
        if (w.inDrawer && !drawerOpen)
            continue;
        switch (w.kind) {
        case WidgetKind::Switch: drawSwitch(cr, w); break;
        case WidgetKind::Knob: drawKnob(cr, w); break;
        case WidgetKind::Toggle: drawToggle(cr, w); break;
        case WidgetKind::Drawer: drawDrawerButton(cr, w); break;
        }
    }
    // Drawn last, so that no neighbouring widget covers it.
    if (dragPort >= 0)
        if (const Widget* w = layout.forPort(static_cast<uint32_t>(dragPort)))
            drawValueBubble(cr, *w);
    cairo_destroy(cr);
    // cairo may hold back drawing; the flush makes sure it is in memory before putImage reads the
    // pixels.
    cairo_surface_flush(image);
    putImage();
    // Waited for, so that an error (the host destroyed the parent a moment
    // ago) comes back through the reply, where this connection's own
    // handler takes it, not later among the events, where Xlib would hand
    // it to the process-wide handler.
    XSync(display, False);
}

void RotaryWindow::Private::drawSwitch(cairo_t* cr, const Widget& w)
{
    const PortSpec& spec = ports[static_cast<std::size_t>(w.port)];
    // Both ends count: a range of 0 to 2 has three positions.
    const int positions = static_cast<int>(spec.maximum - spec.minimum) + 1;
    const float selected = values[static_cast<std::size_t>(w.port)];
    double active;
    if (activeSpeedPort >= 0)
        active = values[static_cast<std::size_t>(activeSpeedPort)];
    else
        active = static_cast<double>(model.horn().appliedMode());
    roundedRect(cr, w.box, 8);
    colour(cr, kPanel);
    cairo_fill(cr);
    const double h = w.box.h / positions;
    for (int i = 0; i < positions; ++i) {
        // From the maximum down, the same order in which press() reads a click.
        const float value = spec.maximum - static_cast<float>(i);
        const Rect seg{w.box.x + 6, w.box.y + i * h + 4, w.box.w - 12, h - 8};
        roundedRect(cr, seg, 6);
        colour(cr, value == selected ? kAccent : kGrille);
        cairo_fill(cr);
        centredText(cr, control_value::text(spec, value), seg.cx(), seg.cy() + 6, 17,
                    value == selected ? kPanel : kText, true);
        // The lamp: the speed the motors run at, which lags the switch by
        // its delay.
        cairo_arc(cr, seg.x + 10, seg.y + 10, 3.5, 0, 2 * kPi);
        // Compared as whole numbers, since both sides are floating point.
        colour(cr, std::lround(active) == std::lround(value) ? Colour{1.0, 0.35, 0.2} : kDim,
               std::lround(active) == std::lround(value) ? 1.0 : 0.5);
        cairo_fill(cr);
    }
}

void RotaryWindow::Private::drawKnob(cairo_t* cr, const Widget& w)
{
    const PortSpec& spec = ports[static_cast<std::size_t>(w.port)];
    const float v = values[static_cast<std::size_t>(w.port)];
    const double r = knobRadius(w);
    const double cx = w.box.cx(), cy = knobCentreY(w);
    // cairo's angles run clockwise from the right, as y points down. The travel starts at 135
    // degrees, lower left, and covers 270 to the lower right, so position 0.5 lands at 270,
    // straight up.
    const double start = 0.75 * kPi, span = 1.5 * kPi;
    const double at = control_value::position(spec, v);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, w.inDrawer ? 3 : 4);
    colour(cr, kGrille);
    cairo_arc(cr, cx, cy, r + 4, start, start + span);
    cairo_stroke(cr);
    colour(cr, kAccent);
    // The small extra keeps the arc from having no length at position 0, so its round cap marks
    // the start.
    cairo_arc(cr, cx, cy, r + 4, start, start + span * at + 1e-3);
    cairo_stroke(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
    cairo_pattern_t* face = cairo_pattern_create_linear(cx, cy - r, cx, cy + r);
    cairo_pattern_add_color_stop_rgb(face, 0, 0.35, 0.32, 0.30);
    cairo_pattern_add_color_stop_rgb(face, 1, 0.13, 0.12, 0.11);
    cairo_set_source(cr, face);
    cairo_fill(cr);
    // The context keeps its own reference to the pattern, so this gives up only ours.
    cairo_pattern_destroy(face);
    const double a = start + span * at;
    cairo_set_line_width(cr, 2.5);
    colour(cr, kText);
    cairo_move_to(cr, cx + std::cos(a) * r * 0.3, cy + std::sin(a) * r * 0.3);
    cairo_line_to(cr, cx + std::cos(a) * r * 0.9, cy + std::sin(a) * r * 0.9);
    cairo_stroke(cr);
    const double textY = cy + r + (w.inDrawer ? 13 : 22);
    const double fit = w.box.w - 4;
    centredText(cr, std::string(spec.shortName), cx, textY, w.inDrawer ? 9 : 10.5, kText, false, fit);
    centredText(cr, control_value::text(spec, v), cx, textY + (w.inDrawer ? 10 : 15), w.inDrawer ? 8.5 : 10, kDim,
                false, fit);
}

void RotaryWindow::Private::drawToggle(cairo_t* cr, const Widget& w)
{
    const PortSpec& spec = ports[static_cast<std::size_t>(w.port)];
    // On means exactly the maximum, the same test press() uses to choose the other state.
    const bool on = values[static_cast<std::size_t>(w.port)] == spec.maximum;
    const Rect track = w.inDrawer ? Rect{w.box.cx() - 16, w.box.y + 12, 32, 18} : Rect{w.box.x, w.box.y + 3, 34, 18};
    roundedRect(cr, track, 9);
    colour(cr, on ? kAccent : kGrille);
    cairo_fill(cr);
    cairo_arc(cr, on ? track.x + track.w - 9 : track.x + 9, track.cy(), 7, 0, 2 * kPi);
    colour(cr, kMetal);
    cairo_fill(cr);
    if (w.inDrawer) {
        // The name's baseline matches that of the knobs in the drawer: 19 to the centre, 12 of
        // radius and 13 below make 44.
        centredText(cr, std::string(spec.shortName), w.box.cx(), w.box.y + 44, 9, kText);
        return;
    }
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11);
    colour(cr, kText);
    cairo_move_to(cr, track.x + track.w + 8, track.cy() + 4);
    cairo_show_text(cr, std::string(spec.shortName).c_str());
    cairo_new_path(cr);
}

void RotaryWindow::Private::drawDrawerButton(cairo_t* cr, const Widget& w)
{
    roundedRect(cr, w.box, 6);
    colour(cr, drawerOpen ? kAccent : kGrille);
    cairo_fill(cr);
    // The label says where a press leads, not what is showing now.
    centredText(cr, drawerOpen ? "Back to the rotors" : "More controls", w.box.cx(), w.box.cy() + 4, 11,
                drawerOpen ? kPanel : kText);
}

void RotaryWindow::Private::drawValueBubble(cairo_t* cr, const Widget& w)
{
    const PortSpec& spec = ports[static_cast<std::size_t>(w.port)];
    const std::string s = control_value::text(spec, values[static_cast<std::size_t>(w.port)]);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 12);
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    // Eight units of padding on either side of the text. The box starts 14 above the cell and is
    // 22 high, so it reaches 8 into it.
    const Rect box{w.box.cx() - e.width / 2 - 8, w.box.y - 14, e.width + 16, 22};
    roundedRect(cr, box, 5);
    colour(cr, kAccent);
    cairo_fill(cr);
    centredText(cr, s, box.cx(), box.y + 16, 12, kPanel, true);
}

void RotaryWindow::Private::drawPicture(cairo_t* cr)
{
    const Rect& a = layout.picture;
    // Leaves room outside the disc for the microphones, which reach 16 beyond it, and for the
    // captions. In a picture 428 by 182 the height decides: min(91 - 26, 107 - 22) = 65.
    const double r = std::min(a.h / 2 - 26, a.w / 4 - 22);
    const double cy = a.y + a.h / 2 - 6;
    const double hornX = a.x + a.w / 4, drumX = a.x + 3 * a.w / 4;
    drawRotor(cr, hornX, cy, r, hornTurn, hornSweep, true);
    drawRotor(cr, drumX, cy, r, drumTurn, drumSweep, false);

    // The microphones, at their angle around both rotors.
    const double half = micAnglePort >= 0 ? values[static_cast<std::size_t>(micAnglePort)] / 720.0 : 0.125;
    for (double x : {hornX, drumX})
        for (int mic = 0; mic < 2; ++mic) {
            // Half the angle between the microphones, as a turn: 180 degrees / 720 = 0.25 puts
            // microphone 1 at the left and 2 at the right. Without the port, 0.125 sets them 90
            // degrees apart.
            const double turn = mic == 0 ? -half : half;
            const double ang = cairoAngle(turn);
            const double mx = x + std::cos(ang) * (r + 11), my = cy + std::sin(ang) * (r + 11);
            cairo_arc(cr, mx, my, 5, 0, 2 * kPi);
            colour(cr, kMetal);
            cairo_fill(cr);
            centredText(cr, mic == 0 ? "1" : "2", mx, my + 3, 7, kPanel, true);
        }

    // Shows the angle in degrees if the plug-in reports it, otherwise the model's speed.
    auto caption = [&](double x, const char* name, const Rotor& rotor, int32_t anglePort) {
        std::string s = name;
        char number[32];
        if (anglePort >= 0)
            std::snprintf(number, sizeof number, "  %.0f\u00b0",
                          static_cast<double>(values[static_cast<std::size_t>(anglePort)]));
        else
            std::snprintf(number, sizeof number, "  %.2f Hz", rotor.currentSpeed());
        s += number;
        centredText(cr, s, x, a.y + a.h - 8, 11, kText);
    };
    caption(hornX, "Horn", model.horn(), hornAnglePort);
    caption(drumX, "Drum", model.drum(), drumAnglePort);
}

void RotaryWindow::Private::drawRotor(cairo_t* cr, double cx, double cy, double r, double turn, double sweep,
                                      bool horn)
{
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
    colour(cr, kGrille);
    // The path is kept so that the rim can be stroked along the same circle.
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 2);
    colour(cr, kWood);
    cairo_stroke(cr);

    // At 30 frames a second, 0.03 of a turn is about 0.9 Hz; slower rotors are drawn without blur.
    if (sweep > 0.03) {
        // Faster than the eye can follow frame by frame: the swept area.
        const double s = std::min(sweep, 1.0);
        cairo_move_to(cr, cx, cy);
        // cairo's angle falls as the turn grows, so the earlier turn has the larger angle, and the
        // arc runs from the present direction back to where the rotor was.
        cairo_arc(cr, cx, cy, r * 0.9, cairoAngle(turn), cairoAngle(turn - s));
        cairo_close_path(cr);
        colour(cr, kAccent, 0.12 + 0.1 * s);
        cairo_fill(cr);
    }

    // The shapes below are placed from the rotor's centre as fractions of r, so they follow its
    // size; the matching restore brings back the layout's axes for the next rotor.
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    // The local +y axis points where the rotor faces.
    cairo_rotate(cr, -2 * kPi * turn);
    if (horn) {
        colour(cr, kMetal);
        cairo_rectangle(cr, -0.06 * r, -0.62 * r, 0.12 * r, 0.95 * r);
        cairo_fill(cr);
        // The bell, opening towards +y, the way the rotor faces; its curved mouth stays inside the
        // disc.
        cairo_move_to(cr, -0.08 * r, 0.3 * r);
        cairo_line_to(cr, -0.34 * r, 0.9 * r);
        cairo_curve_to(cr, -0.12 * r, 0.97 * r, 0.12 * r, 0.97 * r, 0.34 * r, 0.9 * r);
        cairo_line_to(cr, 0.08 * r, 0.3 * r);
        cairo_close_path(cr);
        colour(cr, kAccent);
        cairo_fill(cr);
        // The dummy end that balances it.
        cairo_rectangle(cr, -0.16 * r, -0.74 * r, 0.32 * r, 0.14 * r);
        colour(cr, kDim);
        cairo_fill(cr);
    } else {
        cairo_arc(cr, 0, 0, 0.86 * r, 0, 2 * kPi);
        colour(cr, {0.30, 0.26, 0.22});
        cairo_fill(cr);
        // The scoop that throws the sound out on one side.
        cairo_move_to(cr, 0, 0.12 * r);
        cairo_arc(cr, 0, 0, 0.86 * r, kPi / 2 - 0.55, kPi / 2 + 0.55);
        cairo_close_path(cr);
        colour(cr, kAccent);
        cairo_fill(cr);
        cairo_set_line_width(cr, 1.5);
        colour(cr, kGrille);
        // Spokes every 60 degrees, starting from 1 because 0 would fall in the middle of the
        // scoop. They form one path and are stroked together.
        for (int k = 1; k < 6; ++k) {
            const double a = kPi / 2 + k * kPi / 3;
            cairo_move_to(cr, 0.2 * r * std::cos(a), 0.2 * r * std::sin(a));
            cairo_line_to(cr, 0.8 * r * std::cos(a), 0.8 * r * std::sin(a));
        }
        cairo_stroke(cr);
    }
    cairo_arc(cr, 0, 0, 0.1 * r, 0, 2 * kPi);
    colour(cr, kPanel);
    cairo_fill(cr);
    cairo_restore(cr);
}
