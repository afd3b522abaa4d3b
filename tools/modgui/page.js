// Shows the pedal as the web interface does and reports where it is drawn;
// with ?shot=SCALE, frames it for a screenshot at that scale instead. The
// report (the page's findings and the box drawn) goes into #rotary-report.
// EFFECT and GUI_PORTS come from the page; checkFace(), when the page has
// it, adds its findings.

// The film widget's geometry as the web interface works it out: the frame is
// the element's computed width wide and its background-size height high, and
// the strip holds round(strip width / frame width) frames, scaled. Resolves
// to null when the element has no strip; rejects when the strip does not
// load.
function filmGeometry(el) {
    const style = getComputedStyle(el);
    const match = /url\("?([^")]*)"?\)/.exec(style.backgroundImage);
    if (!match) return Promise.resolve(null);
    return new Promise((resolve, reject) => {
        const img = new Image();
        img.onload = () => {
            const w = img.naturalWidth, h = img.naturalHeight;
            const frameHeight = parseInt(style.backgroundSize.split(' ')[1] || 0) || h;
            const frameWidth = Math.round(parseFloat(style.width));
            resolve({ w, h, frameWidth, frameHeight,
                      frames: w * frameHeight / (frameWidth * h),
                      steps: Math.max(1, Math.round(frameHeight * w / (frameWidth * h)) - 1) });
        };
        img.onerror = reject;
        img.src = match[1];
    });
}

// The frame the web interface shows for `value` of `port` on a strip of
// `filmSteps` + 1 frames: continuous controls get one position a frame,
// integer and enumerated ones their own steps, spread over the strip.
function filmFrame(port, filmSteps, value) {
    const props = port.properties, r = port.ranges;
    const log = props.includes('logarithmic');
    let steps = filmSteps;
    if (props.includes('toggled')) steps = 1;
    else if (props.includes('enumeration') && port.scalePoints.length >= 2) steps = port.scalePoints.length - 1;
    else if (props.includes('integer') && !log) {
        steps = r.maximum - r.minimum;
        while (steps > 300) steps = Math.round(steps / 2);
    }
    if (port.rangeSteps >= 2) steps = Math.min(port.rangeSteps - 1, steps);
    if (props.includes('enumeration') && port.scalePoints.length >= 2) {
        // The nearest scale point, its index the position.
        const points = port.scalePoints;
        let i = 0;
        while (i + 1 < points.length && value >= (points[i].value + points[i + 1].value) / 2) i++;
        return Math.min(filmSteps, Math.max(0, Math.round(i / steps * filmSteps)));
    }
    const scale = v => log ? (v !== 0 ? Math.log2(v) : 0) : v;
    let v = log ? Math.log2(value) : value;
    if (props.includes('integer')) v = Math.round(v);
    const position = Math.round((v - scale(r.minimum)) * steps / (scale(r.maximum) - scale(r.minimum)));
    return Math.min(filmSteps, Math.max(0, Math.round(position / steps * filmSteps)));
}

// The widgets' state at the controls' defaults, as the web interface sets it
// when it shows a new pedal. Returns the film widgets' geometry by element.
async function showDefaults(pedal, ports, findings) {
    const films = new Map();
    const knobs = [...pedal.querySelectorAll('[mod-role="input-control-port"]')]
        .filter(el => (el.getAttribute('mod-widget') || 'film') === 'film');
    await Promise.all(knobs.map(async el => {
        const port = ports[el.getAttribute('mod-port-symbol')];
        if (!port) return;
        let film;
        try {
            film = await filmGeometry(el);
        } catch (e) {
            findings.push(`film '${port.symbol}': its strip does not load`);
            return;
        }
        if (!film) return;
        films.set(el, film);
        el.style.backgroundPosition = (-filmFrame(port, film.steps, port.ranges.default) * film.frameWidth) + 'px 0px';
    }));
    for (const el of pedal.querySelectorAll('[mod-widget="switch"]')) {
        const port = ports[el.getAttribute('mod-port-symbol')];
        if (port) el.classList.add(port.ranges.default === port.ranges.minimum ? 'off' : 'on');
    }
    for (const el of pedal.querySelectorAll('[mod-widget="custom-select"]')) {
        const port = ports[el.getAttribute('mod-port-symbol')];
        const pick = port && el.querySelector(`[mod-role="enumeration-option"][mod-port-value="${port.ranges.default}"]`);
        if (pick) pick.classList.add('selected');
    }
    pedal.querySelectorAll('[mod-role="bypass"]').forEach(el => el.classList.add('off'));
    pedal.querySelectorAll('[mod-role="bypass-light"]').forEach(el => el.classList.add('on'));
    await document.fonts.ready;
    return films;
}

// The wrapper sized as the web interface sizes it: to the face's jQuery
// width() and height(), its box less borders and padding.
function sizeWrapper(pedal) {
    const face = pedal.firstElementChild;
    const s = getComputedStyle(face), r = face.getBoundingClientRect();
    const px = name => parseFloat(s[name]) || 0;
    pedal.style.width = (r.width - px('borderLeftWidth') - px('borderRightWidth') - px('paddingLeft') - px('paddingRight')) + 'px';
    pedal.style.height = (r.height - px('borderTopWidth') - px('borderBottomWidth') - px('paddingTop') - px('paddingBottom')) + 'px';
}

// Everything drawn, the jacks included, relative to the pedal, in whole
// pixels.
function drawnBox(pedal) {
    const origin = pedal.getBoundingClientRect();
    let box = null;
    for (const el of [pedal, ...pedal.querySelectorAll('*')]) {
        const r = el.getBoundingClientRect();
        if (r.width < 1 || r.height < 1) continue;
        box = box ? { left: Math.min(box.left, r.left), top: Math.min(box.top, r.top),
                      right: Math.max(box.right, r.right), bottom: Math.max(box.bottom, r.bottom) }
                  : { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    }
    const bbox = { x: Math.floor(box.left - origin.left), y: Math.floor(box.top - origin.top) };
    bbox.width = Math.ceil(box.right - origin.left) - bbox.x;
    bbox.height = Math.ceil(box.bottom - origin.top) - bbox.y;
    return bbox;
}

// The drawn box moved to the window's corner and scaled, so that a window of
// the picture's size holds it exactly.
function frameShot(bbox, scale) {
    const board = document.getElementById('board');
    board.style.left = board.style.top = '0';
    board.style.transformOrigin = '0 0';
    board.style.transform = `translate(${-bbox.x * scale}px, ${-bbox.y * scale}px) scale(${scale})`;
}

(async function () {
    const query = new URLSearchParams(location.search);
    const ports = {};
    for (const p of EFFECT.ports.control.input) ports[p.symbol] = p;
    const findings = [];
    const pedal = document.querySelector('.mod-pedal');

    const films = await showDefaults(pedal, ports, findings);
    sizeWrapper(pedal);
    const bbox = drawnBox(pedal);
    if (query.has('shot'))
        frameShot(bbox, parseFloat(query.get('shot')));
    else if (typeof checkFace === 'function')
        findings.push(...checkFace(pedal, ports, EFFECT, GUI_PORTS, films));

    const report = document.getElementById('rotary-report');
    report.textContent = JSON.stringify({ findings, bbox });
    report.setAttribute('data-done', '1');
})();
