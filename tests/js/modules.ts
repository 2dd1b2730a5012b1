// Every module of the page library through require(): each answer must be the module's own
// declared type (never the loader's untyped fallback), the same one its shorthand on
// `hybrid` has. A module whose declarations merge their overload anywhere but into
// HybridRequire comes back untyped here and fails the check.

type RequiredAs<T, Shorthand> =
    0 extends (1 & T) ? 'untyped' :
    [T] extends [Shorthand] ? ([Shorthand] extends [T] ? 'typed' : 'other type') : 'other type';
declare function required<T, Shorthand>(module: T, shorthand: Shorthand): RequiredAs<T, Shorthand>;

const modules: 'typed'[] = [
    required(hybrid.require('hybrid/exec'), hybrid.exec),
    required(hybrid.require('hybrid/analytics'), hybrid.analytics),
    required(hybrid.require('hybrid/app-version'), hybrid.appVersion),
    required(hybrid.require('hybrid/camera'), hybrid.camera),
    required(hybrid.require('hybrid/device'), hybrid.device),
    required(hybrid.require('hybrid/file'), hybrid.file),
    required(hybrid.require('hybrid/file-opener'), hybrid.fileOpener),
    required(hybrid.require('hybrid/file-transfer'), hybrid.transfer),
    required(hybrid.require('hybrid/geolocation'), hybrid.geolocation),
    required(hybrid.require('hybrid/inappbrowser'), hybrid.inAppBrowser),
    required(hybrid.require('hybrid/keyboard'), hybrid.plugins.Keyboard),
    required(hybrid.require('hybrid/logger'), hybrid.logger),
    required(hybrid.require('hybrid/network'), hybrid.network),
    required(hybrid.require('hybrid/splashscreen'), hybrid.splashscreen),
    required(hybrid.require('hybrid/sqlite'), hybrid.sqlite),
    required(hybrid.require('hybrid/toast'), hybrid.toast),
];

export { modules };
