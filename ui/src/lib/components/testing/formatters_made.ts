// How many formatters of one kind `work` builds: a value shown on every draw
// or every frame should reuse its formatter, not build one each time.
type FormatterKind = 'DateTimeFormat' | 'NumberFormat';

export function formatters_made(kind: FormatterKind, work: () => void): number {
  const original = Intl[kind];
  let made = 0;
  Intl[kind] = new Proxy(original, {
    construct: (target, args: unknown[]) => {
      made += 1;
      return Reflect.construct(target, args);
    },
  }) as never;
  try {
    work();
  } finally {
    Intl[kind] = original as never;
  }
  return made;
}
