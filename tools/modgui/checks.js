// The face's checks in the browser, on the pedal as page.js shows it: every
// control of modgui.ttl and every audio port has exactly one element, shown
// (with a size, not hidden, not covered) and, but for the jacks, inside the
// pedal; the selectors' options match the scale points; the box the web
// interface measures is all the face draws; every knob's film strip tiles
// into the frames the face declares, enough of them for a fine setting.
// Returns one line per fault.

// A continuous control set through a film strip takes one position a frame:
// at least this many steps between them.
const MIN_FILM_STEPS = 128;

// The face's own box (its border box: what is drawn of it) relative to the
// wrapper, which must hold it. Controls drawn outside it are faults of their
// own.
function faceExtent(pedal) {
    const origin = pedal.getBoundingClientRect();
    const box = pedal.firstElementChild.getBoundingClientRect();
    return { left: box.left - origin.left, top: box.top - origin.top,
             right: box.right - origin.left, bottom: box.bottom - origin.top };
}

function boxFaults(pedal) {
    const measured = pedal.getBoundingClientRect();
    const drawn = faceExtent(pedal);
    const near = (a, b) => Math.abs(a - b) < 0.5;
    if (near(drawn.left, 0) && near(drawn.top, 0) &&
        near(drawn.right, measured.width) && near(drawn.bottom, measured.height)) return [];
    const size = (w, h) => `${Math.round(w)}x${Math.round(h)}`;
    return [`pedal box: the host measures ${size(measured.width, measured.height)}, the face draws ` +
            `${size(drawn.right - drawn.left, drawn.bottom - drawn.top)} at ` +
            `${Math.round(drawn.left)},${Math.round(drawn.top)}`];
}

// `film` as page.js's filmGeometry() works it out.
function filmFaults(symbol, el, film) {
    const faults = [];
    const box = el.getBoundingClientRect();
    const whole = Math.abs(film.frames - Math.round(film.frames)) < 0.01;
    if (!whole || Math.abs(box.height - film.frameHeight) >= 0.5)
        faults.push(`film '${symbol}': frames of ${film.frameWidth}x${film.frameHeight} px in a ` +
                    `${Math.round(box.width)}x${Math.round(box.height)} element do not tile its ` +
                    `${film.w}x${film.h} strip (${film.frames.toFixed(2)} frames)`);
    else if (film.steps < MIN_FILM_STEPS)
        faults.push(`film '${symbol}': ${film.steps + 1} frames, fewer than ${MIN_FILM_STEPS + 1} ` +
                    `(${MIN_FILM_STEPS} steps)`);
    return faults;
}

function checkFace(pedal, ports, effect, guiPorts, films) {
    const findings = [];
    const face = pedal.firstElementChild.getBoundingClientRect();
    const describe = el => el ? (el.className || el.tagName).toString() : 'nothing';
    const problem = el => {
        const r = el.getBoundingClientRect();
        if (r.width < 1 || r.height < 1) return 'has no size';
        for (let e = el; e; e = e.parentElement) {
            const s = getComputedStyle(e);
            if (s.display === 'none' || s.visibility !== 'visible' || parseFloat(s.opacity) === 0)
                return 'is hidden';
        }
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        if (!hit || !(hit === el || el.contains(hit))) return 'is covered by ' + describe(hit);
        return null;
    };
    const inside = el => {
        const r = el.getBoundingClientRect();
        return r.left >= face.left - 0.5 && r.top >= face.top - 0.5 &&
               r.right <= face.right + 0.5 && r.bottom <= face.bottom + 0.5;
    };
    const one = (what, selector, onFace) => {
        const els = pedal.querySelectorAll(selector);
        if (els.length !== 1) { findings.push(`${what}: ${els.length} elements`); return null; }
        const why = problem(els[0]);
        if (why) findings.push(`${what}: ${why}`);
        else if (onFace && !inside(els[0])) findings.push(`${what}: outside the pedal`);
        return els[0];
    };
    for (const gp of guiPorts) {
        if (!ports[gp.symbol]) { findings.push(`control '${gp.symbol}': no such control port`); continue; }
        const el = one(`control '${gp.symbol}'`,
                       `[mod-role="input-control-port"][mod-port-symbol="${gp.symbol}"]`, true);
        const port = ports[gp.symbol];
        if (el && films.has(el)) findings.push(...filmFaults(gp.symbol, el, films.get(el)));
        if (el && el.getAttribute('mod-widget') === 'custom-select') {
            const options = [...el.querySelectorAll('[mod-role="enumeration-option"]')];
            const values = port.scalePoints.map(p => String(p.value));
            if (options.length !== values.length)
                findings.push(`control '${gp.symbol}': ${options.length} options for ${values.length} scale points`);
            for (const o of options) {
                const v = o.getAttribute('mod-port-value');
                if (!values.includes(v)) findings.push(`control '${gp.symbol}': option value ${v} is no scale point`);
                const why = problem(o);
                if (why) findings.push(`control '${gp.symbol}': option ${v} ${why}`);
            }
        }
    }
    for (const el of pedal.querySelectorAll('[mod-role="input-control-port"]')) {
        const s = el.getAttribute('mod-port-symbol');
        if (!ports[s]) findings.push(`element for '${s}': no such control port`);
        else if (!guiPorts.some(g => g.symbol === s)) findings.push(`control '${s}': on the face, not in modgui.ttl`);
    }
    for (const [dir, role] of [['input', 'input-audio-port'], ['output', 'output-audio-port']])
        for (const p of effect.ports.audio[dir])
            one(`audio ${dir} '${p.symbol}'`, `[mod-role="${role}"][mod-port-symbol="${p.symbol}"]`, false);
    one('bypass footswitch', '[mod-role="bypass"]', true);
    one('bypass light', '[mod-role="bypass-light"]', true);
    if (!pedal.querySelector('[mod-role="drag-handle"]')) findings.push('drag handle: 0 elements');
    findings.push(...boxFaults(pedal));
    return findings;
}
