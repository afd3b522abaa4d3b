// Shows the pedal as the web interface does and reports where it is drawn;
// with ?shot=SCALE, frames it for a screenshot at that scale instead. The
// report (the page's findings and the box drawn) goes into #rotary-report.
// EFFECT and GUI_PORTS come from the page; checkFace(), when the page has
// it, adds its findings.

// The widgets' state at the controls' defaults, as the web interface sets it
// when it shows a new pedal.
async function showDefaults(pedal, ports, findings) {
    const scaled = (port, v) => port.properties.includes('logarithmic') ? Math.log2(v) : v;
    const films = [...pedal.querySelectorAll('[mod-role="input-control-port"]')]
        .filter(el => (el.getAttribute('mod-widget') || 'film') === 'film');
    await Promise.all(films.map(el => new Promise(resolve => {
        const port = ports[el.getAttribute('mod-port-symbol')];
        const match = /url\("?([^")]*)"?\)/.exec(getComputedStyle(el).backgroundImage);
        if (!port || !match) return resolve();
        const img = new Image();
        img.onload = () => {
            const frames = Math.round(img.naturalWidth / img.naturalHeight);
            const lo = scaled(port, port.ranges.minimum), hi = scaled(port, port.ranges.maximum);
            const step = Math.trunc((scaled(port, port.ranges.default) - lo) * (frames - 1) / (hi - lo));
            el.style.backgroundPosition = (-step * el.clientWidth) + 'px 0px';
            resolve();
        };
        img.onerror = () => { findings.push(`film '${port.symbol}': its strip does not load`); resolve(); };
        img.src = match[1];
    })));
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

    await showDefaults(pedal, ports, findings);
    const bbox = drawnBox(pedal);
    if (query.has('shot'))
        frameShot(bbox, parseFloat(query.get('shot')));
    else if (typeof checkFace === 'function')
        findings.push(...checkFace(pedal, ports, EFFECT, GUI_PORTS));

    const report = document.getElementById('rotary-report');
    report.textContent = JSON.stringify({ findings, bbox });
    report.setAttribute('data-done', '1');
})();
