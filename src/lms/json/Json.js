// Makes sure a global JSON object with parse() and stringify() exists in the metadata engine.
// Engines that bring their own keep it.
(function (global) {
    if (typeof global.JSON === 'object' && global.JSON !== null &&
        typeof global.JSON.parse === 'function' && typeof global.JSON.stringify === 'function') {
        return;
    }

    var escapes = { '"': '\\"', '\\': '\\\\', '\b': '\\b', '\f': '\\f', '\n': '\\n', '\r': '\\r', '\t': '\\t' };

    function quote(s) {
        var out = '"';
        for (var i = 0; i < s.length; ++i) {
            var c = s.charAt(i), code = s.charCodeAt(i);
            if (escapes.hasOwnProperty(c)) {
                out += escapes[c];
            } else if (code < 0x20) {
                out += '\\u' + ('0000' + code.toString(16)).slice(-4);
            } else {
                out += c;
            }
        }
        return out + '"';
    }

    function write(value) {
        if (value === null) return 'null';
        switch (typeof value) {
        case 'string': return quote(value);
        case 'number': return isFinite(value) ? String(value) : 'null';
        case 'boolean': return String(value);
        case 'object':
            if (typeof value.toJSON === 'function') return write(value.toJSON());
            var parts = [], i;
            if (Object.prototype.toString.call(value) === '[object Array]') {
                for (i = 0; i < value.length; ++i) {
                    var item = write(value[i]);
                    parts.push(item === undefined ? 'null' : item);
                }
                return '[' + parts.join(',') + ']';
            }
            for (var key in value) {
                if (Object.prototype.hasOwnProperty.call(value, key)) {
                    var v = write(value[key]);
                    if (v !== undefined) parts.push(quote(key) + ':' + v);
                }
            }
            return '{' + parts.join(',') + '}';
        default:
            return undefined;
        }
    }

    function parse(text) {
        var at = 0;
        text = String(text);

        function fail(what) { throw new SyntaxError('JSON.parse: ' + what + ' at ' + at); }
        function space() { while (at < text.length && ' \t\r\n'.indexOf(text.charAt(at)) >= 0) ++at; }
        function expect(s) {
            if (text.substr(at, s.length) !== s) fail('expected ' + s);
            at += s.length;
        }
        function string() {
            var out = '';
            expect('"');
            while (at < text.length) {
                var c = text.charAt(at++);
                if (c === '"') return out;
                if (c === '\\') {
                    var e = text.charAt(at++);
                    if (e === 'u') {
                        var hex = text.substr(at, 4);
                        if (!/^[0-9a-fA-F]{4}$/.test(hex)) fail('bad escape');
                        out += String.fromCharCode(parseInt(hex, 16));
                        at += 4;
                    } else {
                        var map = { '"': '"', '\\': '\\', '/': '/', b: '\b', f: '\f', n: '\n', r: '\r', t: '\t' };
                        if (!map.hasOwnProperty(e)) fail('bad escape');
                        out += map[e];
                    }
                } else {
                    out += c;
                }
            }
            fail('unterminated string');
        }
        function number() {
            var m = /^-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?/.exec(text.substr(at));
            if (!m) fail('bad number');
            at += m[0].length;
            return Number(m[0]);
        }
        function value() {
            space();
            var c = text.charAt(at), result;
            if (c === '{') {
                ++at; result = {}; space();
                if (text.charAt(at) === '}') { ++at; return result; }
                for (;;) {
                    space(); var key = string(); space(); expect(':');
                    result[key] = value(); space();
                    if (text.charAt(at) === ',') { ++at; continue; }
                    expect('}'); return result;
                }
            }
            if (c === '[') {
                ++at; result = []; space();
                if (text.charAt(at) === ']') { ++at; return result; }
                for (;;) {
                    result.push(value()); space();
                    if (text.charAt(at) === ',') { ++at; continue; }
                    expect(']'); return result;
                }
            }
            if (c === '"') return string();
            if (c === 't') { expect('true'); return true; }
            if (c === 'f') { expect('false'); return false; }
            if (c === 'n') { expect('null'); return null; }
            return number();
        }

        var result = value();
        space();
        if (at !== text.length) fail('unexpected text');
        return result;
    }

    global.JSON = { parse: parse, stringify: write };
})(this);
