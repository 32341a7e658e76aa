// A lint rule: a feature (a folder of src/features) is reached from outside
// only through its index.ts; its other files are its own. Relative imports,
// re-exports and dynamic imports are checked.
import { dirname, isAbsolute, relative, resolve, sep } from "node:path";

const featuresDir = resolve(import.meta.dirname, "../src/features");

// The feature folder a path lies in and the path inside it, or null.
function placeInFeatures(path) {
  const rel = relative(featuresDir, path);
  if (rel === "" || rel.startsWith("..") || isAbsolute(rel)) return null;
  const [feature, ...inside] = rel.split(sep);
  return { feature, inside: inside.join("/") };
}

const isIndex = (inside) => inside === "" || /^index(\.tsx?)?$/.test(inside);

export const featureImports = {
  meta: {
    type: "problem",
    docs: { description: "Reach a feature from outside only through its index.ts" },
    schema: [],
    messages: {
      private: 'Import "{{feature}}" through its index ("{{index}}"): "{{source}}" is its own file.',
    },
  },
  create(context) {
    const importer = placeInFeatures(context.filename);
    const check = (source) => {
      if (!source || source.type !== "Literal" || typeof source.value !== "string") return;
      if (!source.value.startsWith(".")) return;
      const target = placeInFeatures(resolve(dirname(context.filename), source.value));
      // A file directly in src/features (the screens' test kit) resolves
      // like a feature's index: it belongs to no feature.
      if (!target || isIndex(target.inside)) return;
      if (importer?.inside && importer.feature === target.feature) return;
      const index = source.value.slice(0, source.value.length - target.inside.length - 1);
      context.report({ node: source, messageId: "private", data: { feature: target.feature, index, source: source.value } });
    };
    return {
      ImportDeclaration: (node) => check(node.source),
      ExportNamedDeclaration: (node) => check(node.source),
      ExportAllDeclaration: (node) => check(node.source),
      ImportExpression: (node) => check(node.source),
    };
  },
};
